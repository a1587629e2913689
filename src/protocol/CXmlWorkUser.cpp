// The handler of category USER: login results and follow-up questions, the directory
// download, presence and nickname changes, password and web-login answers, the
// server's order to close and the results of the user's own folder edits.
#include "CXmlWork.h"

#include "app/CMainData.h"
#include "app/ProtocolNumbers.h"
#include "resources/DiagLog.h"

#include <QByteArrayView>
#include <QHash>

#include <array>
#include <cstring>

namespace COM_TXT {

int CXmlWork::ParseUser()
{
    if (!IntoElem() || !FindElem())
        return 0;
    const QString op = GetTagName();
    SSessionValues& session = m_pData->m_session;
    CDirectory& directory = m_pData->m_directory;

    if (op == u"LOGIN")
        return ParseLogin();
    if (op == u"LOGINREQ") {
        for (const char* name : {"USB", "MAC", "CARD", "CARDKEY"})
            m_listResult << Field(QString::fromLatin1(name));
        session.deviceQuestion = m_listResult;
        return 1111;
    }
    if (op == u"RELOGIN") {
        const QString status = Field(QStringLiteral("STATUS"));
        const QString count = Field(QStringLiteral("COUNT"));
        m_nResult = ProtocolNumber(Field(QStringLiteral("RESULT")));
        directory.ApplyStatusList(status, ProtocolListCount(count));
        return 131;
    }
    if (op == u"MNEWDATA") {
        if (Field(QStringLiteral("TOTAL")) == u"0")
            return 0;
        // Base64 of a whole message; characters outside the alphabet (CR, LF) are skipped.
        const QByteArray decoded = QByteArray::fromBase64(Text().toLatin1());
        const int code = Parse(QString::fromUtf8(decoded));
        return code == kNoCategory ? 0 : code;
    }
    if (op == u"USERLIST")
        return ParseUserList();
    if (op == u"STATUS") {
        m_strResult[1] = Field(QStringLiteral("USERKEY"));
        m_strResult[3] = Field(QStringLiteral("STATE"));
        directory.UpdateStatus(m_strResult[1], ProtocolNumber(m_strResult[3]),
                               Field(QStringLiteral("LOGINTYPE")));
        return 138;
    }
    if (op == u"LOGONOFF") {
        m_strResult[1] = Field(QStringLiteral("USERKEY"));
        m_strResult[3] = Field(QStringLiteral("LOGIN"));
        directory.UpdateStatus(m_strResult[1], ProtocolNumber(m_strResult[3]),
                               Field(QStringLiteral("LOGINTYPE")));
        return 139;
    }
    if (op == u"PASSWORD") {
        m_nResult = ProtocolNumber(Field(QStringLiteral("RESULT")));
        return 142;
    }
    if (op == u"WEBAUTOLOGIN") {
        m_strResult[1] = Field(QStringLiteral("KEY"));
        m_nResult = ProtocolNumber(Field(QStringLiteral("KIND")));
        m_listResult << Field(QStringLiteral("PARAMETER")) << Field(QStringLiteral("PARAMETER2"));
        return 120;
    }
    if (op == u"CLOSE") {
        DiagLog(QStringLiteral("(GetTagName() == _T(CLOSE))"));
        return 132;
    }
    if (op == u"NICKNAME") {
        const QString key = Field(QStringLiteral("USERKEY"));
        const QString name = Field(QStringLiteral("NAME"));
        if (!key.isEmpty() && key == session.OwnKey())
            session.myInfo.NICKNAME = name;
        directory.UpdateNickname(key, name);
        return 144;
    }
    if (op == u"FOLDERCREATE") {
        DiagLog(QStringLiteral("Folder Create..................."));
        directory.CreateFolder(Field(QStringLiteral("NAME")), Field(QStringLiteral("FOLDERKEY")),
                               Field(QStringLiteral("PFOLDERKEY")));
        return 0;
    }
    if (op == u"USERADD") {
        if (Field(QStringLiteral("RESULT")) == u"1")
            directory.AddUsersToFolder(Field(QStringLiteral("FOLDERKEY")),
                                       LeadingFields(Field(QStringLiteral("USERKEY"))));
        return 0;
    }
    if (op == u"PUSHALWAYS") {
        if (Field(QStringLiteral("RESULT")) == u"1")
            m_pData->m_setting.m_bPushAlways = ProtocolNumber(Field(QStringLiteral("ENABLE"))) != 0;
        return 0;
    }
    return 0; // USERDEL and anything unknown
}

int CXmlWork::ParseLogin()
{
    SSessionValues& session = m_pData->m_session;
    session.strLoginResult = Field(QStringLiteral("RESULT"));
    if (session.strLoginResult == u"1") {
        TreeCtrlItem& me = session.myInfo;
        me.KEY = Field(QStringLiteral("USERKEY"));
        me.NAME = Field(QStringLiteral("USERNAME"));
        me.NICKNAME = Field(QStringLiteral("NICKNAME"));
        me.LOCALPHONE = Field(QStringLiteral("LOCALPHONE"));
        session.strLoginId = Field(QStringLiteral("ID"));
        session.strDomain = Field(QStringLiteral("DOMAIN"));
        me.MOBILEPHONE = Field(QStringLiteral("MOBILEPHONE"));
        me.SEX = ProtocolNumber(Field(QStringLiteral("SEX")));
        session.strMySip = Field(QStringLiteral("MYSIP"));
        session.strMySipPass = Field(QStringLiteral("MYSIPPASS"));
        session.bVoiceTalk = !session.strMySip.isEmpty() && !session.strMySipPass.isEmpty();
        session.strRunResource = Field(QStringLiteral("RUNRESOURCE"));
        session.nDecide = ProtocolNumber(Field(QStringLiteral("DECIDE")));
        session.nCirculation = ProtocolNumber(Field(QStringLiteral("CIRCULATION")));
        session.nMail = ProtocolNumber(Field(QStringLiteral("MAIL")));
        session.nMemo = ProtocolNumber(Field(QStringLiteral("MEMO")));
        session.nReport = ProtocolNumber(Field(QStringLiteral("REPORT")));
        session.nTodo = ProtocolNumber(Field(QStringLiteral("TODO")));
        session.nBoard = ProtocolNumber(Field(QStringLiteral("BOARD")));
        session.nNotFile = ProtocolNumber(Field(QStringLiteral("NOTFILE")));
        session.nSetPassword = ProtocolNumber(Field(QStringLiteral("SETPASSWORD")));
        session.nAutoLogin = ProtocolNumber(Field(QStringLiteral("AUTOLOGIN")));
        session.strAutoLoginKey = Field(QStringLiteral("AUTOLOGINKEY"));
        session.strLoginMode = Field(QStringLiteral("MODE"));
        if (Field(QStringLiteral("PUSHALWAYS")) != u"1")
            m_pData->m_setting.m_bPushAlways = false;
        m_pData->m_directory.SetOwnKey(me.KEY);
    }

    // Follow-up elements, each searched forward from the last one found, so they are
    // read only in the order MENU, DOMAIN, SUPPORT: a search ends at an element of a
    // later step (a MENU after the DOMAIN is not read).
    const auto findBefore = [this](const QString& wanted, QStringList laterSteps) {
        const CMarkupPos start = SavePos();
        while (FindElem()) {
            const QString tag = GetTagName();
            if (tag == wanted)
                return true;
            if (laterSteps.contains(tag))
                break;
        }
        RestorePos(start);
        return false;
    };
    if (findBefore(QStringLiteral("MENU"), {QStringLiteral("DOMAIN"), QStringLiteral("SUPPORT")})) {
        static const char* const kMenus[] = {"MAIL", "SMS",         "FAX",  "TIMECARD", "APPROVAL", "DIARY",
                                             "TODO", "CIRCULATION", "DISK", "BOARD",    "POSTIT"};
        for (const char* menu : kMenus) {
            const QString name = QString::fromLatin1(menu);
            if (Field(name) == u"0" && !session.menusOff.contains(name))
                session.menusOff << name;
        }
    }
    if (findBefore(QStringLiteral("DOMAIN"), {QStringLiteral("SUPPORT")})) {
        const int count = ProtocolNumber(Field(QStringLiteral("COUNT")));
        if (count >= 1)
            session.bMultiDomain = true;
        IntoElem();
        session.domains.clear();
        session.domains.append({QString(), QStringLiteral("전체,total"), QString()});
        session.domains.append({QString(), QStringLiteral("즐겨,total"), QStringLiteral("FAVORITE")});
        // COUNT children from the first; the document ends the walk if COUNT overstates it.
        for (int i = 0; i < count && FindElem(); ++i) {
            if (GetTagName() != u"ITEM")
                continue;
            session.domains.append(
                {Field(QStringLiteral("URL")), Text(), Field(QStringLiteral("DOMAINKEY"))});
        }
    }
    if (FindElem(QStringLiteral("SUPPORT"))) {
        const QString support = Text();
        session.bSupportActivedRoom = support.contains(QStringLiteral("ACTIVEDROOM"));
        session.bSupportRoomName = support.contains(QStringLiteral("ROOMNAME"));
    }
    return 101;
}

namespace {

// Reads the rows of a directory part straight from the parsed document: one pass over
// each row's attributes (tried in the order the server writes them), no per-field
// name conversion, and values that repeat across rows (a department's
// key and name, a job title) shared instead of copied.
class SRowReader
{
public:
    void Add(const pugi::xml_node& row, CDirectory& directory)
    {
        const char* tag = row.name();
        const bool dir = SameName(tag, "DIR");
        const bool dirFav = SameName(tag, "DIRFAV");
        const bool fav = SameName(tag, "FAV");
        const bool item = SameName(tag, "ITEM");
        const bool itemFav = SameName(tag, "ITEMFAV");
        if (!dir && !dirFav && !fav && !item && !itemFav)
            return; // any other element is skipped
        auto node = std::make_unique<TreeCtrlItem>();
        if (dir || dirFav || fav) {
            Read(row, *node, kDepartmentFields, int(std::size(kDepartmentFields)), kSlots - 4);
            node->nodeType = dir ? 0 : dirFav ? 1 : 2;
            node->folderFlag = fav ? 1 : 0;
            directory.AddDepartment(std::move(node));
            return;
        }
        Read(row, *node, kUserFields, int(std::size(kUserFields)), 0);
        node->favoriteEntry = itemFav ? 1 : 0;
        directory.AddUser(std::move(node));
    }

private:
    enum class EKind
    {
        Text,   // its own copy
        Shared, // one copy per distinct value in the part (a department key, a job title)
        LoginType,
        Number,
    };
    struct SField
    {
        const char* name;
        EKind kind;
        QString TreeCtrlItem::*text;
        int TreeCtrlItem::*number;
    };
    static constexpr int kSlots = 24;

    // In the server's order, so that the next attribute is nearly always the next entry.
    static constexpr SField kUserFields[] = {
        {"NAME", EKind::Text, &TreeCtrlItem::NAME, nullptr},
        {"LONGNAME", EKind::Text, &TreeCtrlItem::LONGNAME, nullptr},
        {"NICKNAME", EKind::Text, &TreeCtrlItem::NICKNAME, nullptr},
        {"KEY", EKind::Text, &TreeCtrlItem::KEY, nullptr},
        {"PKEY", EKind::Shared, &TreeCtrlItem::PKEY, nullptr},
        {"GANANAME", EKind::Text, &TreeCtrlItem::GANANAME, nullptr},
        {"LOGINTYPE", EKind::LoginType, nullptr, nullptr},
        {"STATUS", EKind::Number, nullptr, &TreeCtrlItem::STATUS},
        {"EMAIL", EKind::Text, &TreeCtrlItem::EMAIL, nullptr},
        {"LONGPOSITION", EKind::Shared, &TreeCtrlItem::LONGPOSITION, nullptr},
        {"POSITION", EKind::Shared, &TreeCtrlItem::POSITION, nullptr},
        {"MOBILEPHONE", EKind::Text, &TreeCtrlItem::MOBILEPHONE, nullptr},
        {"PHONE", EKind::Shared, &TreeCtrlItem::PHONE, nullptr},
        {"LOCALPHONE", EKind::Text, &TreeCtrlItem::LOCALPHONE, nullptr},
        {"SEX", EKind::Number, nullptr, &TreeCtrlItem::SEX},
        {"DUTY_NAME", EKind::Shared, &TreeCtrlItem::DUTY_NAME, nullptr},
        {"BASEGROUP", EKind::Shared, &TreeCtrlItem::BASEGROUP, nullptr},
        {"PHOTOTIME", EKind::Shared, &TreeCtrlItem::PHOTOTIME, nullptr},
        {"SIP", EKind::Text, &TreeCtrlItem::SIP, nullptr},
    };
    static constexpr SField kDepartmentFields[] = {
        {"NAME", EKind::Text, &TreeCtrlItem::NAME, nullptr},
        {"KEY", EKind::Text, &TreeCtrlItem::KEY, nullptr},
        {"PKEY", EKind::Shared, &TreeCtrlItem::PKEY, nullptr},
        {"HEADER", EKind::Shared, &TreeCtrlItem::HEADER, nullptr},
    };

    void Read(const pugi::xml_node& row, TreeCtrlItem& node, const SField* table, int count, int slotBase)
    {
        unsigned seen = 0; // the first of repeated attributes counts, as for any field read
        int next = 0;
        for (pugi::xml_attribute a = row.first_attribute(); a; a = a.next_attribute()) {
            const char* name = a.name();
            int i = next;
            if (i >= count || !SameName(name, table[i].name)) {
                for (i = 0; i < count && !SameName(name, table[i].name); ++i) {
                }
                if (i == count)
                    continue;
            }
            next = i + 1;
            if (seen & (1u << i))
                continue;
            seen |= 1u << i;
            const char* value = a.value();
            const SField& f = table[i];
            switch (f.kind) {
            case EKind::Text:
                if (*value)
                    node.*f.text = QString::fromUtf8(value);
                break;
            case EKind::Shared:
                node.*f.text = Shared(slotBase + i, value);
                break;
            case EKind::LoginType:
                if (*value && std::strcmp(value, "0") != 0)
                    WithView(value, [&node](QStringView v) { node.SetLoginType(v); });
                break;
            case EKind::Number:
                WithView(value, [&node, &f](QStringView v) { node.*f.number = ProtocolNumber(v); });
                break;
            }
        }
    }

    // Names are short and mostly differ in the first letter: cheaper inline than a call.
    static bool SameName(const char* name, const char* wanted)
    {
        for (; *wanted; ++name, ++wanted)
            if (*name != *wanted)
                return false;
        return *name == 0;
    }

    // A short ASCII value as a view on the stack; anything else through a decoded copy.
    template <class Use> static void WithView(const char* value, Use use)
    {
        char16_t buffer[32];
        qsizetype n = 0;
        for (; value[n] && n < qsizetype(std::size(buffer)); ++n) {
            if (uchar(value[n]) >= 0x80)
                break;
            buffer[n] = char16_t(value[n]);
        }
        if (!value[n]) {
            use(QStringView(buffer, n));
            return;
        }
        use(QStringView(QString::fromUtf8(value)));
    }

    // Values are pointers into the part's document, which outlives the reader. The
    // previous row's value is tried first: rows come department by department.
    const QString& Shared(int slot, const char* value)
    {
        const char*& previous = m_previous[slot];
        if (!previous || std::strcmp(previous, value) != 0) {
            previous = value;
            m_value[slot] = Interned(value);
        }
        return m_value[slot];
    }

    QString Interned(const char* value)
    {
        // Bounds for a part whose "repeating" fields are all different after all.
        constexpr qsizetype kMaxLength = 128;
        constexpr qsizetype kMaxValues = 8192;
        const QByteArrayView utf8(value);
        if (utf8.isEmpty())
            return {};
        if (utf8.size() > kMaxLength)
            return QString::fromUtf8(utf8);
        const auto known = m_interned.constFind(utf8);
        if (known != m_interned.cend())
            return *known;
        QString text = QString::fromUtf8(utf8);
        if (m_interned.size() < kMaxValues)
            m_interned.insert(utf8, text);
        return text;
    }

    std::array<const char*, kSlots> m_previous{};
    std::array<QString, kSlots> m_value;
    QHash<QByteArrayView, QString> m_interned;
};

} // namespace

int CXmlWork::ParseUserList()
{
    QString cur = Field(QStringLiteral("CUR"));
    QString total = Field(QStringLiteral("TOTAL"));
    if (cur.isEmpty())
        cur = QStringLiteral("0");
    if (total.isEmpty())
        total = QStringLiteral("0");
    CDirectory& directory = m_pData->m_directory;
    const int part = ProtocolNumber(cur);
    if (cur == u"0") {
        directory.RemoveUserData();
        directory.CreateFavoritesRoot(m_pData->Text(QStringLiteral("FAVORITES")));
        m_nLastUserListPart = -1;
    }
    if (cur == u"0") {
        // Parts are about equal: room for all of them at once, within reason.
        constexpr qsizetype kMaxReserved = 1000000;
        const qsizetype rows = std::distance(CurrentNode().begin(), CurrentNode().end());
        directory.Reserve(qMin(kMaxReserved, rows * (qBound(0, ProtocolNumber(total), 1000) + 1)));
    }
    // Straight over the parsed rows: a full list is tens of thousands of them.
    SRowReader reader;
    for (pugi::xml_node row = CurrentNode().first_child(); row; row = row.next_sibling())
        if (row.type() == pugi::node_element)
            reader.Add(row, directory);
    m_nResult = cur == total ? 1 : 0;
    // A download that runs past its total or repeats a part would be asked for again
    // and again: call it finished instead.
    if (m_nResult == 0 && (part > ProtocolNumber(total) || (cur != u"0" && part <= m_nLastUserListPart))) {
        DiagLog(QStringLiteral("directory part %1 of %2 does not progress; download ends").arg(cur, total));
        m_nResult = 1;
    }
    m_nLastUserListPart = part;
    if (m_nResult == 1)
        directory.Rebuild(); // the chart is complete: link it once
    m_strResult[0] = cur;
    m_strResult[1] = total;
    return 103;
}

} // namespace COM_TXT
