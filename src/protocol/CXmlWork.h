#pragma once

#include "CMarkup.h"
#include "IRequestContext.h"
#include "SParsedMessage.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace COM_TXT {

class CUserListScanner;

// The protocol's document object: the envelope
//   <XML><VER>20150915</VER><CATEGORY><OPERATION .../></CATEGORY></XML>
// its top-level parse with routing by category to the handlers that turn a message
// into its record, and the start of every request document. It reads and writes
// messages and nothing else: applying a record is the application's.
class CXmlWork : public CMarkup
{
public:
    static constexpr const char* kProtocolVersion = "20150915";

    // Categories the server sends. Requests may also use "USERFOLDER".
    enum class ECategory
    {
        User,
        Chat,
        Alarm,
        File,
        Guest,
    };
    static constexpr int kCategoryCount = 5;

    // A message that carries a message (pushed data re-entering the parse) may do so
    // only this deep; deeper ones are dropped instead of recursing on.
    static constexpr int kMaxNesting = 4;

    // A category handler is called with the category element current and returns the
    // job and record of the operation it found inside.
    using Handler = std::function<SParsedMessage(CXmlWork&)>;

    // The request builders read the own key, the font and the like from the context
    // at build time; without one they send those empty.
    explicit CXmlWork(const IRequestContext* context = nullptr);
    ~CXmlWork();

    void SetHandler(ECategory category, Handler handler);

    // Directory parts in the plain shape the server writes are read straight from the
    // text (CUserListScanner) instead of through the document object; the result is
    // the same. On by default; off, every part takes the document's way (tests
    // compare the two).
    void SetScanUserLists(bool on) { m_bScanUserLists = on; }

    // Loads one received message, logs it (secrets masked) and routes the first
    // category element found to its handler. Returns the handler's job and record
    // (EJob::None without a handler), or EJob::NoCategory when the document has none
    // (empty, not XML, foreign root, nesting too deep).
    SParsedMessage Parse(const QString& message);

    // Field readers for the handlers: an attribute of the current element (empty when
    // absent) and the current element's text.
    QString Field(const QString& name) const { return GetAttrib(name); }
    QString Text() const { return GetData(); }

    // A new request document: XML, VER and the category, with the operation element
    // current so the builder can set its attributes and add its items.
    void StartRequest(const QString& category, const QString& operation);

    // ---- Requests (each returns the finished document text) ----
    struct SMemoFile
    {
        QString name;
        QString fileKey;
        QString size;
    };

    // USER
    QString MakeLogin(const QString& id, const QString& password, const QString& domain,
                      const QString& autoLoginKey, const QString& mode,
                      const QString& punch = QStringLiteral("0"));
    QString MakeLoginRes(const QString& usb, const QString& mac, const QString& card);
    QString MakeRelogin();
    QString MakeUserList(const QString& domain);
    QString MakeStatus(int state);
    QString MakeNickname(const QString& name);
    QString MakeLogout(const QString& punch = QStringLiteral("0"));
    QString MakePassword(const QString& id, const QString& value);
    QString MakeWebAutoLogin(int kind, const QString& parameter, const QString& parameter2);
    QString MakePushAlways(bool enable);
    // CHAT
    QString MakeRoomCreate(const QString& tag, const QString& memberKeys, int count);
    QString MakeRoomInvite(const QString& roomKey, const QStringList& userKeys);
    QString MakeMsg(const QString& roomKey, const QString& text);
    QString MakeMsgResult(const QString& roomKey, const QString& number);
    QString MakeRoomName(const QString& name, const QString& roomKey);
    QString MakeActivedRoom(bool active, const QString& roomKey);
    QString MakeRoomOne(const QString& roomKey);
    QString MakeTyping(const QString& roomKey, bool typing);
    QString MakeRoomOut(const QString& roomKey, const QString& userKey);
    QString MakeAllRead(const QString& roomKey);
    QString MakeRoomList(const QString& roomKey, const QString& statusTime, const QString& mode);
    QString MakeGetTalk(const QString& roomKey, qint64 fromMessageNumber, const QString& lastTime, int count,
                        const QString& sort);
    QString MakeRemote(const QString& otherKey);
    QString MakeRemoteResult(const QString& roomKey, const QString& ip, const QString& port,
                             const QString& myKey, const QString& otherKey, const QString& result);
    QString MakeRemoteStart(const QString& roomKey, const QString& myKey, const QString& otherKey);
    // ALARM
    QString MakeMemoRevDataResult(const QString& index);
    QString MakeTimecard();
    QString MakeLive();
    QString MakeNewMemoReq(const QString& oldDay);
    QString MakeMemoSendData(const QStringList& recipients, const QString& body, bool checkMemo, bool todo,
                             const QList<SMemoFile>& files);
    QString MakeFavorite(const QString& target, const QString& key, const QString& mode);
    QString MakeSip(const QString& toUserKey, bool video);
    // RESULT "1": the called side is ready; anything else turns the call down.
    QString MakeSipResult(const QString& sipKey, const QString& fromUserKey, const QString& toUserKey,
                          const QString& result = QStringLiteral("1"));
    QString MakeSipClose(const QString& sipKey, const QString& fromUserKey, const QString& toUserKey);
    QString MakeSipHangup(const QString& sipKey, const QString& fromUserKey, const QString& toUserKey);
    QString MakeSipAnswer(const QString& sipKey, const QString& fromUserKey, const QString& toUserKey);
    // FILE
    QString MakeMFileReq(const QString& size, const QString& roomKey, const QString& path,
                         const QString& name, const QString& receivers, const QString& thumbnail);
    QString MakeMFileFinish(const QString& fileKey);
    QString MakeMFileWant(const QString& roomKey, const QString& number, quint64 timestamp);
    // GUEST
    QString MakeGuestList();
    QString MakeGuestAdd(const QString& name);
    QString MakeGuestRoom(const QString& guestKey);
    // USERFOLDER
    QString MakeUserAdd(const QString& folderKey, const QString& userKey, const QString& groupKey);
    QString MakeUserDel(const QString& folderKey, const QString& userKey, const QString& groupKey);
    QString MakeFolderCreate(const QString& name, const QString& parentFolderKey, const QString& folderKey);
    QString MakeFolderDel(const QString& folderKey);

    // The parts of a stored colour text ("RGB(r,g,b)"): its first three integers, each
    // clamped to 0..255, missing ones 0. Returns how many integers it held (up to 3).
    static int RgbParts(const QString& text, std::array<int, 3>& parts);

    // "IMAGE", "VIDEO" or "ETC" from a file name's extension.
    static QString FileTypeOf(const QString& fileName);

    // The user handler, with the USER element current.
    SParsedMessage ParseUser();
    // The alarm handler, with the ALARM element current.
    SParsedMessage ParseAlarm();
    // A plain-text memo body as markup: & " ' < > escaped, then every space "&nbsp".
    static QString NormalMemoMarkup(const QString& body);
    // The chat handler, with the CHAT element current.
    SParsedMessage ParseChat();
    // The file handler, with the FILE element current.
    SParsedMessage ParseFile();
    // A file name sent URL-encoded: "%XX" (either case) becomes that byte and "+" a
    // space, the bytes are then read as UTF-8; a "%" without two hex digits stays.
    static QString DecodeFileName(const QString& encoded);
    // The guest handler, with the GUEST element current.
    SParsedMessage ParseGuest();

private:
    QString Simple(const char* category, const char* operation,
                   std::initializer_list<std::pair<const char*, QString>> attributes);
    QString OwnKey() const;
    bool ZipOffered() const;
    SLoginResult ParseLogin();
    SUserListPart ParseUserList();
    // The message as a plainly shaped directory part: false when it is not one.
    bool ParseScannedUserList(const QString& message, SParsedMessage& parsed);
    SCompanyChange ParseCompanyChange();
    SMemoRecord ParseMemo(bool isNew);
    SDocNotices ParseDocs();
    SSipSignal ParseSip(const QString& operation);
    SRoomList ParseRoomList();
    STalkPage ParseGetTalk();

    const IRequestContext* m_pContext = nullptr;
    std::array<Handler, kCategoryCount> m_handlers;
    bool m_bOwnUserHandler = true; // the USER handler is ParseUser
    bool m_bScanUserLists = true;
    std::unique_ptr<CUserListScanner> m_userListScanner;
};

} // namespace COM_TXT
