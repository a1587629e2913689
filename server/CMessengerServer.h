#pragma once

#include "CCompany.h"
#include "CLoginGuard.h"
#include "CServerStore.h"
#include "CSession.h"
#include "SServerConfig.h"

#include "net/CFileStreamFrames.h"
#include "protocol/CXmlWork.h"

#include <QFile>
#include <QHash>

#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTimer>
#include <array>

#include <deque>
#include <map>
#include <memory>

namespace SRV {

// Someone's presence as everybody else sees it.
struct SPresence
{
    int status = 0;
    QString loginType = QStringLiteral("0");
};

// The messenger side: the plain and TLS ports, the sessions on them, and the
// server side of every operation the client sends.
class CMessengerServer : public QObject
{
    Q_OBJECT
public:
    CMessengerServer(CCompany& company, CServerStore& store, const SServerConfig& config,
                     QObject* parent = nullptr);
    ~CMessengerServer() override;

    void SetCertificate(const QSslCertificate& certificate, const QSslKey& key);
    bool Listen(QString* error);
    quint16 Port() const { return m_plain.serverPort(); }
    quint16 TlsPort() const { return m_tls.isListening() ? m_tls.serverPort() : 0; }

    // ---- for the control interface and tests ----
    int SessionCount() const { return int(m_sessions.size()); }
    QStringList OnlineUsers() const;
    SPresence PresenceOf(const QString& userKey) const { return m_presence.value(userKey); }
    // Sends a finished document to every signed-in session (userKey empty) or to one user's.
    int Push(const QString& xml, const QString& userKey = {});
    // The unread groupware items of a user by the client's update identifier (0 mail,
    // 1 approval, 2 report, 3 memo, 4 to-do, 5 circular, 6 board): kept for his next login
    // answer and told to his sessions now. False for an unknown user or identifier.
    bool SetUnread(const QString& userKey, int update, int count);
    // The rooms and messages kept (tests put history there directly).
    CServerStore& Store() { return m_store; }
    // A guest ("GUEST") or live-chat ("LIVE") visitor opens a room with a colleague;
    // returns the room key (empty when refused) and the visitor's key.
    QString OpenVisitorRoom(const QString& kind, const QString& userKey, const QString& name,
                            QString* visitorKey = nullptr);
    // The visitor of a room writes.
    bool VisitorSays(const QString& roomKey, const QString& text);
    // A member of a room writes (demonstrations and tests speak for someone).
    bool Says(const QString& roomKey, const QString& senderKey, const QString& text);
    // Closes the user's connections without a word (a network failure as the client sees it).
    int Drop(const QString& userKey);
    int Freeze(const QString& userKey, bool frozen);
    void SetAnswerLive(bool answer) { m_bAnswerLive = answer; }
    bool AnswersLive() const { return m_bAnswerLive; }
    // Attendance flags a, b and c of a user, as the TIMECARD answer lists them.
    void SetTimecard(const QString& userKey, const QString& flags) { m_timecards.insert(userKey, flags); }
    // A one-time key from WEBAUTOLOGIN: the login ID it was issued to, once, and only
    // within the key's lifetime.
    QString TakeWebLoginKey(const QString& key, int* kind = nullptr);
    bool IsOnline(const QString& userKey) const { return m_byUser.contains(userKey); }
    // The user whose last login answer carried this AUTOLOGINKEY; empty for none.
    QString UserOfLoginKey(const QString& key) const;
    int WebLoginKeyCount() const { return int(m_webKeys.size()); }
    // Bytes waiting to be written to all connections now, and the most that ever
    // waited for any one connection.
    qint64 QueuedBytes() const;
    qint64 PeakQueuedBytes() const;
    int ConnectionsFrom(const QHostAddress& address) const { return m_perAddress.value(address.toString()); }
    QString CurrentNickname(const SUser& user) const;
    // Stores a memo (its sender, recipients and files already checked) and pushes it to
    // every signed-in session of each recipient; returns its index (0 when not stored).
    qint64 DeliverMemo(SMemo& memo, int* sessionsReached = nullptr);
    // Where files sent in chat rooms are kept (a folder "chat" is made inside).
    void SetFileDir(const QString& dir) { m_strFileDir = dir; }
    // Deletes the chat-room files older than the keeping time; returns how many.
    int PurgeExpiredFiles();
    // Closes the open file streams of one user (all of them when userKey is empty)
    // without a word, as a network failure would; returns how many.
    int DropFileStreams(const QString& userKey = {});
    int FileStreamCount() const { return int(m_fileStreams.size()); }
    // Guest chat: the visitors waiting for staff, oldest first (keys).
    QStringList WaitingGuests() const;

signals:
    void sessionAuthenticated(const QString& userKey);

private:
    struct SRequest
    {
        QString category;
        QString operation;
        COM_TXT::CMarkup* doc = nullptr; // positioned on the operation element
        QString Attr(const char* name) const { return doc->GetAttrib(QString::fromLatin1(name)); }
    };

    void OnNewConnection(QTcpServer* server, bool tls);
    void OnMessage(CSession* session, const QString& text);
    void OnClosed(CSession* session);
    void Dispatch(CSession* session, SRequest& request);

    // USER
    void HandleLogin(CSession* s, SRequest& r);
    void HandleLoginRes(CSession* s, SRequest& r);
    void CompleteLogin(CSession* s, const SUser& user, const QString& mode);
    void SendLoginRefused(CSession* s);
    // Runs `answer` now, or after `delayMs` while the connection reads nothing.
    void AnswerAfter(CSession* s, int delayMs, std::function<void()> answer);
    void HandleRelogin(CSession* s, SRequest& r);
    void HandleUserList(CSession* s, SRequest& r);
    void HandleStatus(CSession* s, SRequest& r);
    void HandleNickname(CSession* s, SRequest& r);
    void HandleLogout(CSession* s, SRequest& r);
    void HandlePassword(CSession* s, SRequest& r);
    void HandleWebAutoLogin(CSession* s, SRequest& r);
    void HandlePushAlways(CSession* s, SRequest& r);
    // ALARM
    void HandleLive(CSession* s);
    void HandleTimecard(CSession* s);
    void HandleFavorite(CSession* s, SRequest& r);
    void HandleMemoSend(CSession* s, SRequest& r);
    void HandleNewMemoReq(CSession* s, SRequest& r);
    void HandleMemoRead(CSession* s, SRequest& r);
    // One memo as its recipient receives it (operation MEMOREVDATA or NEWMEMORES).
    QString MemoDocument(const QString& operation, const SMemo& memo);
    // USERFOLDER
    void HandleFolder(CSession* s, SRequest& r);
    // CHAT
    void HandleRoomCreate(CSession* s, SRequest& r);
    void HandleRoomInvite(CSession* s, SRequest& r);
    void HandleRoomOne(CSession* s, SRequest& r);
    void HandleMsg(CSession* s, SRequest& r);
    void HandleAllRead(CSession* s, SRequest& r);
    void HandleTyping(CSession* s, SRequest& r);
    void HandleRoomOut(CSession* s, SRequest& r);
    void HandleRoomName(CSession* s, SRequest& r);
    void HandleRoomList(CSession* s, SRequest& r);
    void HandleGetTalk(CSession* s, SRequest& r);
    // Remote support: the request, its answer and the start, each between the two
    // members of a one-to-one room, with a relay per request.
    void HandleRemote(CSession* s, SRequest& r);
    void HandleRemoteResult(CSession* s, SRequest& r);
    void HandleRemoteStart(CSession* s, SRequest& r);

    // FILE, and the file streams
    void HandleFileReq(CSession* s, SRequest& r);
    void HandleFileFinish(CSession* s, SRequest& r);
    void HandleFileWant(CSession* s, SRequest& r);
    // What one file stream is moving. Its file stays open between frames.
    struct SFileStream
    {
        QString key;  // the key the stream speaks with: upload key or download key
        QString user; // whose key that is
        bool upload = false;
        SChatFile file; // downloads: the file as it was when the stream found it
        std::unique_ptr<QFile> reader;
        // Downloads: offsets asked for beyond what the upload has stored so far, in the
        // order asked; answered as the upload brings their bytes.
        std::deque<qint64> waiting;
    };
    // A file being uploaded: one write handle however many streams write it (a resumed
    // upload can come in while the dropped stream is still open here). `file.stored`
    // is what is on disk; SQLite hears of it now and then, never more than that.
    struct SUploadFile
    {
        SChatFile file;
        std::unique_ptr<QFile> data;
        qint64 recorded = 0;
        qint64 recordedAtMs = 0;
        int streams = 0;
    };
    void OnFileFrame(CSession* s, const QByteArray& payload);
    void FileUpload(CSession* s, SFileStream& stream,
                    const COM_SOCKET::CFileStreamFrames::SClientFrame& frame);
    void FileDownload(CSession* s, SFileStream& stream, const QByteArray& payload);
    // Sends the piece at offset when the upload has stored all of it; false when it
    // must wait. Ends the stream (and returns true) when the file cannot be read.
    bool SendPiece(CSession* s, SFileStream& stream, qint64 offset);
    // Answers the waiting requests of every download of the file that can be answered now.
    void ServeWaiting(const QString& fileKey);
    // How much of the file is on disk now (an upload may be writing it).
    qint64 StoredNow(const SChatFile& file);
    // Complete, being written, or its sender may still resume sending it.
    bool UploadAlive(const SChatFile& file) const;
    // The stream lets go of its file (an upload is recorded when its last stream goes).
    void LeaveFile(SFileStream& stream);
    // Writes the stored size of an upload to SQLite when it changed.
    bool RecordStored(SUploadFile& upload);
    // Ends a file stream with "<MDE>" and the code (-1: no such file any more).
    void EndFileStream(CSession* s, const QString& key, int code, const QString& why);
    void OfferFile(const SChatFile& file);
    // The address and port a download reaches this server by, as the given session did.
    QPair<QString, QString> DownloadAddress(const CSession* session) const;
    // The member's own download key for a file, made on first use; empty on failure.
    QString DownloadKeyFor(const QString& fileKey, const QString& userKey);
    bool FileExpired(const SChatFile& file) const;
    void DeleteChatFile(const QString& fileKey);
    QString ChatFilePath(const QString& fileKey) const;
    bool SignedInFrom(const QString& userKey, const QHostAddress& peer) const;

    // Pictures and drawings shared in a room, passed on to its other members.
    void OnRoomFrame(CSession* s, const QByteArray& payload);
    // Whether a picture piece of `s` goes on, counting it against the picture's cap.
    bool CountPicturePiece(CSession* s, const QString& roomKey, int piece, qint64 bytes);

    // GUEST: visitors without an account wait for staff, who take them into rooms.
    void HandleGuestAdd(CSession* s, SRequest& r);
    void HandleGuestList(CSession* s, SRequest& r);
    void HandleGuestRoom(CSession* s, SRequest& r);
    // What a visitor's connection may ask: his room, and the people in it.
    void DispatchVisitor(CSession* s, SRequest& r);
    void HandleVisitorUserList(CSession* s, SRequest& r);
    void HandleVisitorLive(CSession* s);
    // A visitor's connection closed: off the waiting list, out of his room.
    void VisitorGone(CSession* s);
    // A staff member: a signed-in user of the company (never a visitor).
    bool StaffOrRefuse(CSession* s, const SRequest& r);
    // The connections a user (or a visitor) is reached on.
    QList<CSession*> SessionsOf(const QString& userKey) const;

    // Helpers.
    bool OwnKeyOrRefuse(CSession* s, const SRequest& r, const char* attribute);
    bool MemberOrRefuse(CSession* s, const SRequest& r, const QString& roomKey);
    // Calls: a key per call, its two parties, signalling between them only.
    struct SCall
    {
        QString caller;
        QString callee;
        bool video = false;
        bool answered = false;
        qint64 startedMs = 0;
    };
    void HandleSip(CSession* s, SRequest& r);
    void HandleCallSignal(CSession* s, SRequest& r);
    void ForgetLapsedCalls();
    void EndCallsOf(const QString& userKey);
    int CallsOf(const QString& userKey) const;
    QString CallDocument(const QString& operation, const QString& key, const SCall& call,
                         const QString& extraName = {}, const QString& extraValue = {});
    QHash<QString, SCall> m_calls; // by call key

    void Refuse(CSession* s, const SRequest& r, const QString& why);
    void SendToUser(const QString& userKey, const QString& xml);
    void SendToOthers(const QString& exceptUserKey, const QString& xml);
    void SendToMembers(const QString& roomKey, const QString& xml);
    void SetPresence(const QString& userKey, int status, const QString& loginType, bool broadcastLogOnOff);
    QString PresenceList(int* count) const;
    QString DisplayName(const QString& userKey) const;
    void BuildUserList(CSession* s, const QString& sort);
    QString UserListPart(CSession* s, int part) const;
    qint64 Now() const { return m_config.clock(); }

    CCompany& m_company;
    CServerStore& m_store;
    const SServerConfig& m_config;
    QTcpServer m_plain;
    QSslServer m_tls;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::map<quint64, CSession*> m_sessions;
    QMultiHash<QString, CSession*> m_byUser;
    quint64 m_nNextSession = 1;
    QHash<QString, SPresence> m_presence;
    // Connections lost without a logout, per user, for RELOGIN.
    struct SLost
    {
        QString peer;
        qint64 timeMs = 0;
        int status = 1;
    };
    QHash<QString, SLost> m_lost;
    QHash<QString, int> m_perAddress; // open connections per peer address
    qint64 m_nClosedPeakQueued = 0;
    CLoginGuard m_guard;
    QHash<QString, QString> m_autoLoginKeys; // user key -> key from the last login answer
    struct SWebKey
    {
        QString id; // login ID
        qint64 issued = 0;
        int kind = 0; // what the client asked it for (attachment upload, download, ...)
    };
    QHash<QString, SWebKey> m_webKeys; // one-time key -> whose, when, what for
    QHash<QString, QString> m_nicknames;
    QHash<QString, QString> m_timecards;
    QHash<QString, std::array<int, 7>> m_unread; // user key -> counts by update identifier; known users only
    bool m_bAnswerLive = true;
    QString m_strFileDir;
    QHash<QString, int> m_filePerAddress;         // open file streams per peer address
    std::map<quint64, SFileStream> m_fileStreams; // by session
    std::map<QString, SUploadFile> m_uploads;     // by upload key, while a stream writes
    QHash<QString, qint64> m_uploadLeftMs;        // incomplete uploads: when the last stream went
    QTimer m_fileSweep;
    // Remote-support requests by room key (one at a time per room) and their relays.
    struct SRemoteRequest
    {
        QString asker;
        QString answerer;
        QPointer<CRemoteRelay> relay;
        bool accepted = false;
        bool started = false;
    };
    QHash<QString, SRemoteRequest> m_remoteRequests;
    CRemoteRelays m_relays;
    // Guest chat: the waiting list in order of arrival, and every visitor's connection
    // (waiting or in his room) by visitor key.
    struct SWaitingGuest
    {
        QString key;
        QString name;
        CSession* session = nullptr;
    };
    QList<SWaitingGuest> m_guestQueue;
    QHash<QString, CSession*> m_visitors;
    COM_TXT::CXmlWork m_out; // builds every answer
};

} // namespace SRV
