#pragma once

#include "CSqlite.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>

namespace SRV {

struct SRoom
{
    QString key;
    QString alias;
    QString type;
    qint64 createdMs = 0;
    qint64 statusMs = 0; // last change of membership, name or messages
    qint64 lastNumber = 0;
};

// The outside visitor of a guest or live room (not a person of the company).
struct SVisitor
{
    QString kind; // "GUEST" or "LIVE"
    QString key;
    QString name;
};

struct SMessage
{
    QString roomKey;
    qint64 number = 0;
    QString sender;
    QString body;
    QString font;
    QString format;
    QString formatSize;
    qint64 timeMs = 0;
};

// A member joining ("ROOMIN") or leaving ("ROOMOUT"), kept for the history pages.
struct SRoomEvent
{
    QString userKey;
    QString kind;
    qint64 timeMs = 0;
};

struct SFolder
{
    QString key;
    QString name;
    QString parentKey;
    QStringList users;
};

struct SMemoFile
{
    QString fileKey;
    QString name;
    qint64 size = 0;
};

struct SMemo
{
    qint64 index = 0;
    QString sender;
    qint64 timeMs = 0;
    QString body;
    int check = 0;
    int todo = 0;
    QStringList recipients;
    QList<SMemoFile> files;
};

// An attachment file received over the web side.
struct SUpload
{
    QString fileKey;
    QString uploader;
    qint64 size = 0;
    QString path;
};

// A file sent in a chat room: offered, uploaded chunk by chunk (`stored` bytes so
// far), then offered to the other members.
struct SChatFile
{
    QString fileKey; // the sender's key, for the upload
    QString roomKey;
    QString sender;
    qint64 size = 0;
    qint64 stored = 0;
    qint64 number = 0;
    qint64 timeMs = 0;
    QString name;
    QString thumbnail;
    bool Complete() const { return stored == size; }
};

// A user's time card for one day: arrival and leaving as "hhmm", empty until recorded.
struct STimeCard
{
    QString start;
    QString end;
};

// Everything the server must keep across a restart, in SQLite. All statements are
// prepared once and take their values as bound parameters.
class CServerStore
{
public:
    bool Open(const QString& path);

    // Rooms and membership.
    QString CreateRoom(const QStringList& members, const QString& type, qint64 nowMs);
    std::optional<SRoom> Room(const QString& roomKey);
    QStringList Members(const QString& roomKey);
    bool IsMember(const QString& roomKey, const QString& userKey);
    // A joining member has read everything written before he came.
    bool AddMember(const QString& roomKey, const QString& userKey, qint64 nowMs);
    bool RemoveMember(const QString& roomKey, const QString& userKey, qint64 nowMs);
    bool SetAlias(const QString& roomKey, const QString& alias, qint64 nowMs);
    QStringList RoomsOf(const QString& userKey);
    // Rooms the user left after sinceMs: (room key, time left).
    QList<QPair<QString, qint64>> LeftSince(const QString& userKey, qint64 sinceMs);

    // Guest and live rooms: one visitor each.
    bool SetVisitor(const QString& roomKey, const SVisitor& visitor);
    std::optional<SVisitor> Visitor(const QString& roomKey);

    // Messages.
    std::optional<SMessage> AddMessage(const QString& roomKey, const QString& sender, const QString& body,
                                       const QString& font, const QString& format, const QString& formatSize,
                                       qint64 nowMs);
    std::optional<SMessage> LastMessage(const QString& roomKey);
    // Numbers from fromNumber on; with timeBound > 0 only those older (desc) or newer
    // (asc) than it. desc takes the newest `count`, asc the oldest; both come back in
    // ascending order.
    QList<SMessage> Page(const QString& roomKey, qint64 fromNumber, qint64 timeBound, int count, bool desc);
    // Messages written after sinceMs.
    qint64 CountSince(const QString& roomKey, qint64 sinceMs);
    // Messages written from fromMs up to (not including) toMs: the newest `limit` of
    // them newest first, or the oldest `limit` oldest first.
    QList<SMessage> MessagesBetween(const QString& roomKey, qint64 fromMs, qint64 toMs, int limit,
                                    bool newestFirst);
    QList<SRoomEvent> Events(const QString& roomKey, qint64 fromMs, qint64 toMs);
    void AddEvent(const QString& roomKey, const QString& userKey, const QString& kind, qint64 timeMs);

    // Read marks: the highest number each member has read.
    void MarkAllRead(const QString& roomKey, const QString& userKey);
    QHash<QString, qint64> ReadNumbers(const QString& roomKey);
    qint64 UnreadCount(const QString& roomKey, const QString& userKey);

    // The user's own contact folders.
    QString CreateFolder(const QString& owner, const QString& name, const QString& parentKey);
    bool RenameFolder(const QString& owner, const QString& folderKey, const QString& name);
    bool DeleteFolder(const QString& owner, const QString& folderKey);
    bool FolderOwnedBy(const QString& folderKey, const QString& owner);
    bool AddFolderUser(const QString& folderKey, const QString& userKey);
    bool RemoveFolderUser(const QString& folderKey, const QString& userKey);
    QList<SFolder> Folders(const QString& owner);

    // Favorites: target "U" (a user) or "G" (a department).
    bool SetFavorite(const QString& owner, const QString& target, const QString& key, bool add);
    QList<QPair<QString, QString>> Favorites(const QString& owner);

    // The settings copy of a login ID.
    bool SaveSettings(const QString& loginId, const QByteArray& body, qint64 nowMs);
    std::optional<QByteArray> Settings(const QString& loginId);

    // Time cards, one per user and day ("yyyy-MM-dd"). Arrival is recorded once a day;
    // leaving once, and only after an arrival. False when nothing was recorded.
    STimeCard TimeCard(const QString& userKey, const QString& day);
    bool RecordArrival(const QString& userKey, const QString& day, const QString& hhmm);
    bool RecordLeaving(const QString& userKey, const QString& day, const QString& hhmm);

    // Nicknames changed by their owners.
    bool SetNickname(const QString& userKey, const QString& nickname);
    QHash<QString, QString> Nicknames();

    // Memos: stored with their recipients and files; returns the new index (0 on failure).
    qint64 AddMemo(const SMemo& memo);
    std::optional<SMemo> Memo(qint64 index);
    // Memos the user received and has not read, sent at or after sinceMs, oldest first.
    QList<qint64> UnreadMemos(const QString& userKey, qint64 sinceMs);
    // Marks a memo read for one of its recipients; false when he is not one.
    bool MarkMemoRead(qint64 index, const QString& userKey, qint64 nowMs);
    bool IsMemoRead(qint64 index, const QString& userKey);

    bool AddUpload(const SUpload& upload, qint64 nowMs);
    std::optional<SUpload> Upload(const QString& fileKey);
    // True when the user sent or received a memo carrying the file.
    bool OnMemoWithFile(const QString& fileKey, const QString& userKey);

    // Takes the room's next message number without writing a chat line; 0 on failure.
    qint64 NextNumber(const QString& roomKey, qint64 nowMs);
    // Files sent in chat rooms, and the download keys handed to each receiver.
    bool AddChatFile(const SChatFile& file);
    std::optional<SChatFile> ChatFile(const QString& fileKey);
    std::optional<SChatFile> ChatFileByNumber(const QString& roomKey, qint64 number);
    // The room's files as Page picks its messages (same bounds, same order).
    QList<SChatFile> ChatFilePage(const QString& roomKey, qint64 fromNumber, qint64 timeBound, int count,
                                  bool desc);
    bool SetChatFileStored(const QString& fileKey, qint64 stored);
    QStringList ChatFilesBefore(qint64 timeMs);
    bool DeleteChatFile(const QString& fileKey);
    bool AddFileTicket(const QString& ticket, const QString& fileKey, const QString& userKey);
    QString FileTicketOf(const QString& fileKey, const QString& userKey);
    // (file key, user key) of a download key.
    std::optional<QPair<QString, QString>> FileTicket(const QString& ticket);

private:
    CSqliteStmt& Stmt(const char* sql);
    qint64 NextCounter(const char* name);

    CSqliteDb m_db;
    std::unordered_map<const char*, CSqliteStmt> m_statements;
};

} // namespace SRV
