// The request builders: one document per request, attributes in the order the server
// reads them, optional ones left out entirely when their condition does not hold.
#include "CXmlWork.h"

#include <QRegularExpression>

namespace COM_TXT {

namespace {

// Decimal text of the value, with a leading '-' for negatives.
QString Number(qint64 value)
{
    return QString::number(value);
}

// "RGB(r,g,b)" with each part clamped to 0..255, whatever the stored text held.
QString RgbText(const QString& stored)
{
    // A missing part stays 0, so "RGB(300,12)" gives "RGB(255,12,0)".
    std::array<int, 3> parts;
    CXmlWork::RgbParts(stored, parts);
    return QStringLiteral("RGB(%1,%2,%3)").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

} // namespace

// Takes the first three signed integers found anywhere in the text and clamps each one to 0..255.
// Missing parts are left at 0, and the function returns how many integers were found. For example,
// "(-5, 128, 999, 7)" gives 0, 128 and 255, ignores the 7 and returns 3.
int CXmlWork::RgbParts(const QString& text, std::array<int, 3>& parts)
{
    static const QRegularExpression digits(QStringLiteral("-?\\d+"));
    parts = {0, 0, 0};
    int found = 0;
    for (auto it = digits.globalMatch(text); it.hasNext() && found < 3; ++found)
        parts[size_t(found)] = qBound(0, it.next().captured().toInt(), 255);
    return found;
}

// Returns an empty key when no context is set, so requests then carry an empty USERKEY.
QString CXmlWork::OwnKey() const
{
    return m_pContext ? m_pContext->OwnKey() : QString();
}

bool CXmlWork::ZipOffered() const
{
    // False without a context, so ZIP is left out.
    return m_pContext && m_pContext->ZipOffered();
}

// Starts a request for the category and operation and writes the attributes in list order. Every
// attribute is written, even when its value is empty. An empty list gives a bare operation
// element.
QString CXmlWork::Simple(const char* category, const char* operation,
                         std::initializer_list<std::pair<const char*, QString>> attributes)
{
    StartRequest(QString::fromLatin1(category), QString::fromLatin1(operation));
    for (const auto& [name, value] : attributes)
        SetAttrib(QString::fromLatin1(name), value);
    return GetDoc();
}

// ---- USER ----

QString CXmlWork::MakeLogin(const QString& id, const QString& password, const QString& domain,
                            const QString& autoLoginKey, const QString& mode, const QString& punch)
{
    // All six values are always written, even when they are empty.
    StartRequest(QStringLiteral("USER"), QStringLiteral("LOGIN"));
    SetAttrib(QStringLiteral("ID"), id);
    SetAttrib(QStringLiteral("PASS"), password);
    SetAttrib(QStringLiteral("DOMAIN"), domain);
    SetAttrib(QStringLiteral("AUTOLOGINKEY"), autoLoginKey);
    SetAttrib(QStringLiteral("MODE"), mode);
    SetAttrib(QStringLiteral("PUNCH"), punch);
    // The server tells desktop clients apart from phones by this value; it names the
    // desktop kind of client, whatever system we run on.
    SetAttrib(QStringLiteral("DEVICE"), QStringLiteral("WINDOWS"));
    // ZIP is added only when the context offers it; otherwise the attribute is absent rather than
    // "0".
    if (ZipOffered())
        SetAttrib(QStringLiteral("ZIP"), QStringLiteral("1"));
    return GetDoc();
}

QString CXmlWork::MakeLoginRes(const QString& usb, const QString& mac, const QString& card)
{
    // IntoElem before AddElem makes LOGINAUTH a child of LOGINRES, so the three device values sit
    // on that child and not on LOGINRES itself.
    StartRequest(QStringLiteral("USER"), QStringLiteral("LOGINRES"));
    IntoElem();
    AddElem(QStringLiteral("LOGINAUTH"));
    SetAttrib(QStringLiteral("USB"), usb);
    SetAttrib(QStringLiteral("MAC"), mac);
    SetAttrib(QStringLiteral("CARD"), card);
    return GetDoc();
}

QString CXmlWork::MakeRelogin()
{
    StartRequest(QStringLiteral("USER"), QStringLiteral("RELOGIN"));
    SetAttrib(QStringLiteral("USERKEY"), OwnKey());
    if (ZipOffered())
        SetAttrib(QStringLiteral("ZIP"), QStringLiteral("1"));
    return GetDoc();
}

QString CXmlWork::MakeUserList(const QString& domain)
{
    StartRequest(QStringLiteral("USER"), QStringLiteral("USERLIST"));
    SetAttrib(QStringLiteral("USERKEY"), OwnKey());
    // A sort of 2 maps to NAME and 3 to KANA. Any other value, including the 1 used when there is
    // no context, maps to JOBTITLE.
    const int sort = m_pContext ? m_pContext->TreeSort() : 1;
    SetAttrib(QStringLiteral("SORT"), sort == 2   ? QStringLiteral("NAME")
                                      : sort == 3 ? QStringLiteral("KANA")
                                                  : QStringLiteral("JOBTITLE"));
    // DOMAIN and LANGUAGE are each left out entirely when they are empty.
    if (!domain.isEmpty())
        SetAttrib(QStringLiteral("DOMAIN"), domain);
    const QString language = m_pContext ? m_pContext->LanguageCode() : QString();
    if (!language.isEmpty())
        SetAttrib(QStringLiteral("LANGUAGE"), language);
    return GetDoc();
}

QString CXmlWork::MakeStatus(int state)
{
    return Simple("USER", "STATUS", {{"STATE", Number(state)}, {"USERKEY", OwnKey()}});
}

QString CXmlWork::MakeNickname(const QString& name)
{
    return Simple("USER", "NICKNAME", {{"NAME", name}, {"USERKEY", OwnKey()}});
}

QString CXmlWork::MakeLogout(const QString& punch)
{
    return Simple("USER", "LOGOUT", {{"PUNCH", punch}});
}

QString CXmlWork::MakePassword(const QString& id, const QString& value)
{
    return Simple("USER", "PASSWORD", {{"ID", id}, {"VALUE", value}});
}

QString CXmlWork::MakeWebAutoLogin(int kind, const QString& parameter, const QString& parameter2)
{
    return Simple("USER", "WEBAUTOLOGIN",
                  {{"KIND", Number(kind)}, {"PARAMETER", parameter}, {"PARAMETER2", parameter2}});
}

QString CXmlWork::MakePushAlways(bool enable)
{
    return Simple("USER", "PUSHALWAYS", {{"ENABLE", enable ? QStringLiteral("1") : QStringLiteral("0")}});
}

// ---- CHAT ----

QString CXmlWork::MakeRoomCreate(const QString& tag, const QString& memberKeys, int count)
{
    // The member count is taken from the split text, not from this argument.
    Q_UNUSED(count); // the pieces of the member text are the members
    StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMCREATE"));
    SetAttrib(QStringLiteral("TAG"), tag);
    IntoElem();
    // Empty pieces are kept: "A||B" yields three ROOM children, one with an empty WHO, and an
    // empty key text yields a single ROOM with an empty WHO.
    for (const QString& key : memberKeys.split(QLatin1Char('|'))) {
        AddElem(QStringLiteral("ROOM"));
        SetAttrib(QStringLiteral("WHO"), key);
        // NAME is written only when the context returns a name for that key.
        if (const std::optional<QString> name = m_pContext ? m_pContext->UserName(key) : std::nullopt)
            SetAttrib(QStringLiteral("NAME"), *name);
    }
    return GetDoc();
}

QString CXmlWork::MakeRoomInvite(const QString& roomKey, const QStringList& userKeys)
{
    StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMINVITE"));
    SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    SetAttrib(QStringLiteral("USERKEY"), OwnKey());
    IntoElem();
    // Each invitee becomes its own ROOM child of ROOMINVITE.
    for (const QString& key : userKeys) {
        AddElem(QStringLiteral("ROOM"));
        SetAttrib(QStringLiteral("WHO"), key);
    }
    return GetDoc();
}

QString CXmlWork::MakeMsg(const QString& roomKey, const QString& text)
{
    QString font;
    QString format;
    QString formatSize;
    if (m_pContext) {
        const IRequestContext::SChatFontValues chat = m_pContext->ChatFont();
        // FONT is "face|size|RGB(r,g,b)"; for example, face "Sans", size 10 and colour "255,0,0"
        // give "Sans|10|RGB(255,0,0)". Without a context, FONT, FORMAT and FORMATSIZE are still
        // written, but empty.
        font = chat.face + QLatin1Char('|') + Number(chat.size) + QLatin1Char('|') + RgbText(chat.colour);
        format = chat.format;
        formatSize = chat.formatSize;
    }
    StartRequest(QStringLiteral("CHAT"), QStringLiteral("MSG"));
    // The message text goes in as the operation element's content, and the attributes follow on
    // the same element.
    SetData(text);
    SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    SetAttrib(QStringLiteral("USERKEY"), OwnKey());
    SetAttrib(QStringLiteral("FONT"), font);
    SetAttrib(QStringLiteral("FORMAT"), format);
    SetAttrib(QStringLiteral("FORMATSIZE"), formatSize);
    return GetDoc();
}

QString CXmlWork::MakeMsgResult(const QString& roomKey, const QString& number)
{
    return Simple("CHAT", "MSGRESULT", {{"ROOMKEY", roomKey}, {"NUMBER", number}});
}

QString CXmlWork::MakeRoomName(const QString& name, const QString& roomKey)
{
    return Simple("CHAT", "ROOMNAME", {{"NAME", name}, {"ROOMKEY", roomKey}});
}

QString CXmlWork::MakeActivedRoom(bool active, const QString& roomKey)
{
    return Simple("CHAT", "ACTIVEDROOM",
                  {{"ACTIVE", active ? QStringLiteral("1") : QStringLiteral("0")}, {"ROOMKEY", roomKey}});
}

QString CXmlWork::MakeRoomOne(const QString& roomKey)
{
    return Simple("CHAT", "ROOMONE", {{"ROOMKEY", roomKey}});
}

QString CXmlWork::MakeTyping(const QString& roomKey, bool typing)
{
    // Without a context, USERNAME is sent empty.
    const QString name = m_pContext ? m_pContext->OwnName() : QString();
    return Simple("CHAT", "TYPING",
                  {{"ROOMKEY", roomKey},
                   {"USERKEY", OwnKey()},
                   {"STATUS", typing ? QStringLiteral("1") : QStringLiteral("0")},
                   {"USERNAME", name}});
}

QString CXmlWork::MakeRoomOut(const QString& roomKey, const QString& userKey)
{
    return Simple("CHAT", "ROOMOUT", {{"ROOMKEY", roomKey}, {"USERKEY", userKey}});
}

QString CXmlWork::MakeAllRead(const QString& roomKey)
{
    return Simple("CHAT", "ALLREAD", {{"ROOMKEY", roomKey}, {"USERKEY", OwnKey()}});
}

QString CXmlWork::MakeRoomList(const QString& roomKey, const QString& statusTime, const QString& mode)
{
    StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMLIST"));
    // Each value is left out when it is empty, so three empty arguments give a bare ROOMLIST
    // request.
    if (!roomKey.isEmpty())
        SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    if (!statusTime.isEmpty())
        SetAttrib(QStringLiteral("STATUSTIME"), statusTime);
    if (!mode.isEmpty())
        SetAttrib(QStringLiteral("MODE"), mode);
    return GetDoc();
}

QString CXmlWork::MakeGetTalk(const QString& roomKey, qint64 fromMessageNumber, const QString& lastTime,
                              int count, const QString& sort)
{
    // All five attributes are always present, and the number and count are written in decimal.
    return Simple("CHAT", "GETTALK",
                  {{"ROOMKEY", roomKey},
                   {"FROM_MESSAGE_NUMBER", Number(fromMessageNumber)},
                   {"LASTTIME", lastTime},
                   {"COUNT", Number(count)},
                   {"SORT", sort}});
}

QString CXmlWork::MakeRemote(const QString& otherKey)
{
    return Simple("CHAT", "REMOTE", {{"MYKEY", OwnKey()}, {"OTHERKEY", otherKey}});
}

QString CXmlWork::MakeRemoteResult(const QString& roomKey, const QString& ip, const QString& port,
                                   const QString& myKey, const QString& otherKey, const QString& result)
{
    return Simple("CHAT", "REMOTERESULT",
                  {{"ROOMKEY", roomKey},
                   {"IP", ip},
                   {"PORT", port},
                   {"MYKEY", myKey},
                   {"OTHERKEY", otherKey},
                   {"RESULT", result}});
}

QString CXmlWork::MakeRemoteStart(const QString& roomKey, const QString& myKey, const QString& otherKey)
{
    return Simple("CHAT", "REMOTESTART", {{"ROOMKEY", roomKey}, {"MYKEY", myKey}, {"OTHERKEY", otherKey}});
}

// ---- ALARM ----

QString CXmlWork::MakeMemoRevDataResult(const QString& index)
{
    return Simple("ALARM", "MEMOREVDATARESULT", {{"INDEX", index}});
}

QString CXmlWork::MakeTimecard()
{
    return Simple("ALARM", "TIMECARD", {});
}

QString CXmlWork::MakeLive()
{
    return Simple("ALARM", "LIVE", {});
}

QString CXmlWork::MakeNewMemoReq(const QString& oldDay)
{
    return Simple("ALARM", "NEWMEMOREQ", {{"OLDDAY", oldDay}});
}

QString CXmlWork::MakeMemoSendData(const QStringList& recipients, const QString& body, bool checkMemo,
                                   bool todo, const QList<SMemoFile>& files)
{
    // The server reads the recipients newest first: the last one chosen leads.
    QString keys;
    // Walks the list backwards and puts a comma after every key, including the last one: ["A","B"]
    // becomes "B,A,".
    for (auto it = recipients.crbegin(); it != recipients.crend(); ++it)
        keys += *it + QLatin1Char(',');
    StartRequest(QStringLiteral("ALARM"), QStringLiteral("MEMOSENDDATA"));
    SetData(body);
    SetAttrib(QStringLiteral("USERKEY"), keys);
    SetAttrib(QStringLiteral("SENDUSERKEY"), OwnKey());
    if (checkMemo)
        SetAttrib(QStringLiteral("CHECKMEMO"), QStringLiteral("1"));
    if (todo)
        SetAttrib(QStringLiteral("TODO"), QStringLiteral("1"));
    // Attachments are siblings of MEMOSENDDATA, not its children.
    for (const SMemoFile& file : files) {
        // The file name is the element's text, and the key and size are its attributes.
        AddElem(QStringLiteral("FILE"), file.name);
        SetAttrib(QStringLiteral("FILEKEY"), file.fileKey);
        SetAttrib(QStringLiteral("SIZE"), file.size);
    }
    return GetDoc();
}

QString CXmlWork::MakeFavorite(const QString& target, const QString& key, const QString& mode)
{
    return Simple("ALARM", "FAVORITE", {{"TARGET", target}, {"KEY", key}, {"MODE", mode}});
}

QString CXmlWork::MakeSip(const QString& toUserKey, bool video)
{
    return Simple("ALARM", "SIP",
                  {{"FROM_USERKEY", OwnKey()},
                   {"TO_USERKEY", toUserKey},
                   {"VIDEO", video ? QStringLiteral("1") : QStringLiteral("0")}});
}

QString CXmlWork::MakeSipResult(const QString& sipKey, const QString& fromUserKey, const QString& toUserKey,
                                const QString& result)
{
    return Simple(
        "ALARM", "SIPRESULT",
        {{"SIPKEY", sipKey}, {"RESULT", result}, {"FROM_USERKEY", fromUserKey}, {"TO_USERKEY", toUserKey}});
}

QString CXmlWork::MakeSipClose(const QString& sipKey, const QString& fromUserKey, const QString& toUserKey)
{
    return Simple("ALARM", "SIPCLOSE",
                  {{"SIPKEY", sipKey}, {"FROM_USERKEY", fromUserKey}, {"TO_USERKEY", toUserKey}});
}

QString CXmlWork::MakeSipHangup(const QString& sipKey, const QString& fromUserKey, const QString& toUserKey)
{
    return Simple("ALARM", "SIPHANGUP",
                  {{"SIPKEY", sipKey}, {"FROM_USERKEY", fromUserKey}, {"TO_USERKEY", toUserKey}});
}

QString CXmlWork::MakeSipAnswer(const QString& sipKey, const QString& fromUserKey, const QString& toUserKey)
{
    return Simple("ALARM", "SIPANSWER",
                  {{"SIPKEY", sipKey}, {"FROM_USERKEY", fromUserKey}, {"TO_USERKEY", toUserKey}});
}

// ---- FILE ----

QString CXmlWork::FileTypeOf(const QString& fileName)
{
    // The extension is the text after the last dot, uppercased. A name without a dot is compared
    // whole. "a.Png" gives IMAGE, while "photo.jpeg" and "x.tar.gz" give ETC because JPEG and GZ
    // are not listed.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = (dot < 0 ? fileName : fileName.mid(dot + 1)).toUpper();
    static const QStringList images = {QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("GIF"),
                                       QStringLiteral("TIFF"), QStringLiteral("BMP")};
    static const QStringList videos = {QStringLiteral("AVI"), QStringLiteral("MOV"), QStringLiteral("MP4")};
    if (images.contains(extension))
        return QStringLiteral("IMAGE");
    if (videos.contains(extension))
        return QStringLiteral("VIDEO");
    return QStringLiteral("ETC");
}

QString CXmlWork::MakeMFileReq(const QString& size, const QString& roomKey, const QString& path,
                               const QString& name, const QString& receivers, const QString& thumbnail)
{
    // The one request whose category element carries text: the thumbnail, which
    // also follows the request as a THUMBNAIL element.
    Clear();
    // Built by hand rather than with StartRequest, because the FILE category element needs text of
    // its own.
    AddElem(QStringLiteral("XML"));
    IntoElem();
    AddElem(QStringLiteral("VER"), QString::fromLatin1(kProtocolVersion));
    AddElem(QStringLiteral("FILE"), thumbnail);
    IntoElem();
    // Inside FILE the order is an empty THUMBNAIL, then MFILEREQ, which takes the attributes that
    // follow, then a THUMBNAIL holding the thumbnail text after it.
    AddElem(QStringLiteral("THUMBNAIL"));
    AddElem(QStringLiteral("MFILEREQ"));
    SetAttrib(QStringLiteral("SIZE"), size);
    SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    SetAttrib(QStringLiteral("PATH"), path);
    SetAttrib(QStringLiteral("NAME"), name);
    SetAttrib(QStringLiteral("RECVER"), receivers);
    // The type is worked out from the file name, not passed in.
    SetAttrib(QStringLiteral("FILETYPE"), FileTypeOf(name));
    AddElem(QStringLiteral("THUMBNAIL"), thumbnail);
    return GetDoc();
}

QString CXmlWork::MakeMFileFinish(const QString& fileKey)
{
    return Simple("FILE", "MFILEFINISH", {{"FILEKEY", fileKey}});
}

QString CXmlWork::MakeMFileWant(const QString& roomKey, const QString& number, quint64 timestamp)
{
    // The timestamp is written as unsigned decimal text.
    return Simple("FILE", "MFILEWANT",
                  {{"ROOMKEY", roomKey}, {"NUMBER", number}, {"TIMESTAMP", QString::number(timestamp)}});
}

// ---- GUEST ----

QString CXmlWork::MakeGuestList()
{
    return Simple("GUEST", "GUESTLIST", {});
}

QString CXmlWork::MakeGuestAdd(const QString& name)
{
    return Simple("GUEST", "GUESTADD", {{"NAME", name}});
}

QString CXmlWork::MakeGuestRoom(const QString& guestKey)
{
    return Simple("GUEST", "GUESTROOM", {{"GUESTKEY", guestKey}});
}

// ---- USERFOLDER ----

QString CXmlWork::MakeUserAdd(const QString& folderKey, const QString& userKey, const QString& groupKey)
{
    return Simple("USERFOLDER", "USERADD",
                  {{"FOLDERKEY", folderKey}, {"USERKEY", userKey}, {"GROUPKEY", groupKey}});
}

QString CXmlWork::MakeUserDel(const QString& folderKey, const QString& userKey, const QString& groupKey)
{
    return Simple("USERFOLDER", "USERDEL",
                  {{"FOLDERKEY", folderKey}, {"USERKEY", userKey}, {"GROUPKEY", groupKey}});
}

QString CXmlWork::MakeFolderCreate(const QString& name, const QString& parentFolderKey,
                                   const QString& folderKey)
{
    return Simple("USERFOLDER", "FOLDERCREATE",
                  {{"NAME", name}, {"PFOLDERKEY", parentFolderKey}, {"FOLDERKEY", folderKey}});
}

QString CXmlWork::MakeFolderDel(const QString& folderKey)
{
    return Simple("USERFOLDER", "FOLDERDEL", {{"FOLDERKEY", folderKey}});
}

} // namespace COM_TXT
