/*
 * Keeps the server's lasting state in one SQLite database: rooms and their members, numbered
 * messages, join and leave events, read marks, contact folders, favorites, settings copies, time
 * cards, nicknames, memos, uploads, and chat files with their download tickets. Open must run
 * first; it opens the database and creates any missing tables. Every query goes through Stmt,
 * which prepares each SQL text once, caches it by the address of that text, and resets it before
 * each use. Most multi-step writes run inside a CSqliteTransaction and report only what Commit
 * returns. Room message numbers come from rooms.last_number, which AddMessage and NextNumber both
 * advance.
 */
#include "CServerStore.h"

#include <QDebug>

namespace SRV {

namespace {

// Runs on every Open. Each CREATE uses IF NOT EXISTS, so reopening an existing file keeps its
// tables and rows. foreign_keys=ON is set for this connection. It makes each members row need an
// existing room, and each memo recipient or file row need an existing memo.
const char* const kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
PRAGMA foreign_keys=ON;
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS rooms(
  room_key TEXT PRIMARY KEY, alias TEXT NOT NULL DEFAULT '', type TEXT NOT NULL,
  created_ms INTEGER NOT NULL, status_ms INTEGER NOT NULL, last_number INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS members(
  room_key TEXT NOT NULL REFERENCES rooms(room_key), user_key TEXT NOT NULL,
  joined_ms INTEGER NOT NULL, read_number INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(room_key, user_key));
CREATE INDEX IF NOT EXISTS members_by_user ON members(user_key);
CREATE TABLE IF NOT EXISTS departed(
  room_key TEXT NOT NULL, user_key TEXT NOT NULL, time_ms INTEGER NOT NULL, PRIMARY KEY(room_key, user_key));
CREATE TABLE IF NOT EXISTS messages(
  room_key TEXT NOT NULL, number INTEGER NOT NULL, sender TEXT NOT NULL, body TEXT NOT NULL,
  font TEXT NOT NULL, format TEXT NOT NULL, format_size TEXT NOT NULL, time_ms INTEGER NOT NULL,
  PRIMARY KEY(room_key, number));
CREATE INDEX IF NOT EXISTS messages_by_time ON messages(room_key, time_ms);
CREATE TABLE IF NOT EXISTS room_events(
  room_key TEXT NOT NULL, user_key TEXT NOT NULL, kind TEXT NOT NULL, time_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS room_events_by_room ON room_events(room_key, time_ms);
CREATE TABLE IF NOT EXISTS folders(
  folder_key TEXT PRIMARY KEY, owner TEXT NOT NULL, name TEXT NOT NULL, parent_key TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS folder_users(
  folder_key TEXT NOT NULL, user_key TEXT NOT NULL, PRIMARY KEY(folder_key, user_key));
CREATE TABLE IF NOT EXISTS favorites(
  owner TEXT NOT NULL, target TEXT NOT NULL, item_key TEXT NOT NULL, PRIMARY KEY(owner, target, item_key));
CREATE TABLE IF NOT EXISTS settings_copies(
  login_id TEXT PRIMARY KEY, body BLOB NOT NULL, saved_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS nicknames(user_key TEXT PRIMARY KEY, nickname TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS memos(
  memo_index INTEGER PRIMARY KEY AUTOINCREMENT, sender TEXT NOT NULL, time_ms INTEGER NOT NULL,
  body TEXT NOT NULL, check_memo INTEGER NOT NULL, todo INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS memo_recipients(
  memo_index INTEGER NOT NULL REFERENCES memos(memo_index), position INTEGER NOT NULL,
  user_key TEXT NOT NULL, read_ms INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(memo_index, user_key));
CREATE INDEX IF NOT EXISTS memo_recipients_by_user ON memo_recipients(user_key, read_ms);
CREATE TABLE IF NOT EXISTS memo_files(
  memo_index INTEGER NOT NULL REFERENCES memos(memo_index), position INTEGER NOT NULL,
  file_key TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, PRIMARY KEY(memo_index, position));
CREATE INDEX IF NOT EXISTS memo_files_by_key ON memo_files(file_key);
CREATE TABLE IF NOT EXISTS uploads(
  file_key TEXT PRIMARY KEY, uploader TEXT NOT NULL, size INTEGER NOT NULL, path TEXT NOT NULL,
  time_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS chat_files(
  file_key TEXT PRIMARY KEY, room_key TEXT NOT NULL, sender TEXT NOT NULL, name TEXT NOT NULL,
  size INTEGER NOT NULL, stored INTEGER NOT NULL DEFAULT 0, number INTEGER NOT NULL, time_ms INTEGER NOT NULL,
  thumbnail TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS chat_files_by_number ON chat_files(room_key, number);
CREATE TABLE IF NOT EXISTS chat_file_tickets(
  ticket TEXT PRIMARY KEY, file_key TEXT NOT NULL, user_key TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS chat_file_tickets_by_file ON chat_file_tickets(file_key, user_key);
CREATE TABLE IF NOT EXISTS time_cards(
  user_key TEXT NOT NULL, day TEXT NOT NULL, start_hhmm TEXT NOT NULL DEFAULT '',
  end_hhmm TEXT NOT NULL DEFAULT '', PRIMARY KEY(user_key, day));
CREATE TABLE IF NOT EXISTS visitors(
  room_key TEXT PRIMARY KEY, kind TEXT NOT NULL, visitor_key TEXT NOT NULL, name TEXT NOT NULL);
)sql";

} // namespace

bool CServerStore::Open(const QString& path)
{
    // The cached statements were prepared on whatever m_db held before, so they are dropped before
    // the connection is reopened.
    m_statements.clear();
    if (!m_db.Open(path))
        return false;
    // Open succeeds only if the schema script also succeeds.
    return m_db.Exec(kSchema);
}

// The cache is keyed by pointer, not by text. Callers must pass a pointer that stays valid and
// keeps the same address, such as a string literal or a static string. Otherwise each call
// prepares a new statement.
CSqliteStmt& CServerStore::Stmt(const char* sql)
{
    // References into std::unordered_map stay valid when it grows, so a caller may hold one
    // returned statement while asking for another.
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.emplace(sql, m_db.Prepare(sql)).first;
    // Resetting here means a caller must finish stepping a statement before asking Stmt for the
    // same SQL again, because a second request restarts the first.
    it->second.Reset();
    return it->second;
}

qint64 CServerStore::NextCounter(const char* name)
{
    // This upsert creates the counter at 1 on first use and adds 1 afterwards. The following
    // SELECT reads the new value, so the first call returns 1 and the second returns 2.
    Stmt("INSERT INTO counters(name, value) VALUES(?1, 1) "
         "ON CONFLICT(name) DO UPDATE SET value = value + 1")
        .Bind(1, QString::fromLatin1(name))
        .Run();
    CSqliteStmt& get = Stmt("SELECT value FROM counters WHERE name = ?1");
    get.Bind(1, QString::fromLatin1(name));
    // Returns 0 only if no counter row can be read back.
    return get.Step() ? get.Int(0) : 0;
}

QString CServerStore::CreateRoom(const QStringList& members, const QString& type, qint64 nowMs)
{
    CSqliteTransaction tx(m_db);
    // The counter value is zero-padded to eight digits, so counter 42 gives "R00000042". Because
    // the counter is taken inside the transaction, the increment is part of the same commit.
    const QString key = QStringLiteral("R%1").arg(NextCounter("room"), 8, 10, QChar(u'0'));
    // Binding ?3 to both time columns makes the room's status time equal to its creation time.
    if (!Stmt("INSERT INTO rooms(room_key, type, created_ms, status_ms) VALUES(?1, ?2, ?3, ?3)")
             .Bind(1, key)
             .Bind(2, type)
             .Bind(3, nowMs)
             .Run())
        return {};
    // New members get the default read_number of 0. This matches the room's last_number of 0 at
    // creation. INSERT OR IGNORE keeps a single row when a name appears twice in the list.
    for (const QString& member : members) {
        Stmt("INSERT OR IGNORE INTO members(room_key, user_key, joined_ms) VALUES(?1, ?2, ?3)")
            .Bind(1, key)
            .Bind(2, member)
            .Bind(3, nowMs)
            .Run();
        AddEvent(key, member, QStringLiteral("ROOMIN"), nowMs);
    }
    // A failed commit yields an empty key, the same as a failed room insert.
    return tx.Commit() ? key : QString();
}

std::optional<SRoom> CServerStore::Room(const QString& roomKey)
{
    CSqliteStmt& s = Stmt(
        "SELECT room_key, alias, type, created_ms, status_ms, last_number FROM rooms WHERE room_key = ?1");
    s.Bind(1, roomKey);
    if (!s.Step())
        return std::nullopt;
    // The column order of the SELECT matches the field order of SRoom.
    return SRoom{s.Text(0), s.Text(1), s.Text(2), s.Int(3), s.Int(4), s.Int(5)};
}

bool CServerStore::SetVisitor(const QString& roomKey, const SVisitor& visitor)
{
    // room_key is the table's primary key, so INSERT OR REPLACE keeps exactly one visitor per room
    // and overwrites the earlier one.
    return Stmt("INSERT OR REPLACE INTO visitors(room_key, kind, visitor_key, name) VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, roomKey)
        .Bind(2, visitor.kind)
        .Bind(3, visitor.key)
        .Bind(4, visitor.name)
        .Run();
}

std::optional<SVisitor> CServerStore::Visitor(const QString& roomKey)
{
    CSqliteStmt& s = Stmt("SELECT kind, visitor_key, name FROM visitors WHERE room_key = ?1");
    s.Bind(1, roomKey);
    if (!s.Step())
        return std::nullopt;
    return SVisitor{s.Text(0), s.Text(1), s.Text(2)};
}

QStringList CServerStore::Members(const QString& roomKey)
{
    QStringList out;
    // Members added together by CreateRoom share one joined_ms. The rowid tie-break then returns
    // them in the order they were inserted.
    CSqliteStmt& s = Stmt("SELECT user_key FROM members WHERE room_key = ?1 ORDER BY joined_ms, rowid");
    s.Bind(1, roomKey);
    while (s.Step())
        out << s.Text(0);
    return out;
}

bool CServerStore::IsMember(const QString& roomKey, const QString& userKey)
{
    CSqliteStmt& s = Stmt("SELECT 1 FROM members WHERE room_key = ?1 AND user_key = ?2");
    s.Bind(1, roomKey).Bind(2, userKey);
    return s.Step();
}

bool CServerStore::AddMember(const QString& roomKey, const QString& userKey, qint64 nowMs)
{
    CSqliteTransaction tx(m_db);
    // The row is built from the rooms table, so nothing is inserted when the room does not exist.
    // read_number starts at the room's current last_number, so with last_number 17 the newcomer
    // counts only message 18 and later as unread. OR IGNORE leaves an existing member's join time
    // and read mark unchanged.
    if (!Stmt("INSERT OR IGNORE INTO members(room_key, user_key, joined_ms, read_number) "
              "SELECT room_key, ?2, ?3, last_number FROM rooms WHERE room_key = ?1")
             .Bind(1, roomKey)
             .Bind(2, userKey)
             .Bind(3, nowMs)
             .Run())
        return false;
    // The steps from here run whether or not a member row was added. A rejoin removes the user's
    // departure record, so LeftSince no longer reports this room.
    Stmt("DELETE FROM departed WHERE room_key = ?1 AND user_key = ?2")
        .Bind(1, roomKey)
        .Bind(2, userKey)
        .Run();
    Stmt("UPDATE rooms SET status_ms = ?2 WHERE room_key = ?1").Bind(1, roomKey).Bind(2, nowMs).Run();
    AddEvent(roomKey, userKey, QStringLiteral("ROOMIN"), nowMs);
    return tx.Commit();
}

bool CServerStore::RemoveMember(const QString& roomKey, const QString& userKey, qint64 nowMs)
{
    CSqliteTransaction tx(m_db);
    // The results of these three statements are not checked. Only Commit decides the return value.
    Stmt("DELETE FROM members WHERE room_key = ?1 AND user_key = ?2").Bind(1, roomKey).Bind(2, userKey).Run();
    // INSERT OR REPLACE keeps only the latest departure time per room and user.
    Stmt("INSERT OR REPLACE INTO departed(room_key, user_key, time_ms) VALUES(?1, ?2, ?3)")
        .Bind(1, roomKey)
        .Bind(2, userKey)
        .Bind(3, nowMs)
        .Run();
    Stmt("UPDATE rooms SET status_ms = ?2 WHERE room_key = ?1").Bind(1, roomKey).Bind(2, nowMs).Run();
    AddEvent(roomKey, userKey, QStringLiteral("ROOMOUT"), nowMs);
    return tx.Commit();
}

bool CServerStore::SetAlias(const QString& roomKey, const QString& alias, qint64 nowMs)
{
    // Renaming also moves status_ms forward, like membership changes and new messages do.
    return Stmt("UPDATE rooms SET alias = ?2, status_ms = ?3 WHERE room_key = ?1")
        .Bind(1, roomKey)
        .Bind(2, alias)
        .Bind(3, nowMs)
        .Run();
}

QStringList CServerStore::RoomsOf(const QString& userKey)
{
    QStringList out;
    // Ordering by key gives a stable order; user_key lookups use the members_by_user index.
    CSqliteStmt& s = Stmt("SELECT room_key FROM members WHERE user_key = ?1 ORDER BY room_key");
    s.Bind(1, userKey);
    while (s.Step())
        out << s.Text(0);
    return out;
}

QList<QPair<QString, qint64>> CServerStore::LeftSince(const QString& userKey, qint64 sinceMs)
{
    QList<QPair<QString, qint64>> out;
    CSqliteStmt& s =
        Stmt("SELECT room_key, time_ms FROM departed WHERE user_key = ?1 AND time_ms > ?2 ORDER BY time_ms");
    s.Bind(1, userKey).Bind(2, sinceMs);
    while (s.Step())
        out.append({s.Text(0), s.Int(1)});
    return out;
}

std::optional<SMessage> CServerStore::AddMessage(const QString& roomKey, const QString& sender,
                                                 const QString& body, const QString& font,
                                                 const QString& format, const QString& formatSize,
                                                 qint64 nowMs)
{
    CSqliteTransaction tx(m_db);
    // The number is taken by incrementing last_number and then reading it back within the
    // transaction. With last_number 41, the message gets number 42. If the room does not exist,
    // nothing is updated and the SELECT below finds no row, so nullopt is returned.
    if (!Stmt("UPDATE rooms SET last_number = last_number + 1, status_ms = ?2 WHERE room_key = ?1")
             .Bind(1, roomKey)
             .Bind(2, nowMs)
             .Run())
        return std::nullopt;
    CSqliteStmt& get = Stmt("SELECT last_number FROM rooms WHERE room_key = ?1");
    get.Bind(1, roomKey);
    if (!get.Step())
        return std::nullopt;
    SMessage m{roomKey, get.Int(0), sender, body, font, format, formatSize, nowMs};
    // The (room_key, number) primary key stops a number already taken, for example by NextNumber
    // for a chat file, from being reused here.
    if (!Stmt("INSERT INTO messages(room_key, number, sender, body, font, format, format_size, time_ms) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
             .Bind(1, roomKey)
             .Bind(2, m.number)
             .Bind(3, sender)
             .Bind(4, body)
             .Bind(5, font)
             .Bind(6, format)
             .Bind(7, formatSize)
             .Bind(8, nowMs)
             .Run())
        return std::nullopt;
    if (!tx.Commit())
        return std::nullopt;
    return m;
}

namespace {

// Column indexes follow the SELECT lists of LastMessage, Page and MessagesBetween: room_key,
// number, sender, body, font, format, format_size, time_ms. A change in either place must be made
// in both.
SMessage MessageRow(const CSqliteStmt& s)
{
    return SMessage{s.Text(0), s.Int(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6), s.Int(7)};
}

} // namespace

std::optional<SMessage> CServerStore::LastMessage(const QString& roomKey)
{
    // The highest number is the newest message because numbers only grow.
    CSqliteStmt& s = Stmt("SELECT room_key, number, sender, body, font, format, format_size, time_ms "
                          "FROM messages WHERE room_key = ?1 ORDER BY number DESC LIMIT 1");
    s.Bind(1, roomKey);
    if (!s.Step())
        return std::nullopt;
    return MessageRow(s);
}

QList<SMessage> CServerStore::Page(const QString& roomKey, qint64 fromNumber, qint64 timeBound, int count,
                                   bool desc)
{
    QList<SMessage> out;
    // The two literals have different addresses, so each direction gets its own cached statement.
    // A timeBound of 0 or less turns off the time filter through the ?3 <= 0 test. In SQLite, a
    // negative count in LIMIT means no limit.
    CSqliteStmt& s =
        desc ? Stmt("SELECT room_key, number, sender, body, font, format, format_size, time_ms FROM messages "
                    "WHERE room_key = ?1 AND number >= ?2 AND (?3 <= 0 OR time_ms < ?3) "
                    "ORDER BY number DESC LIMIT ?4")
             : Stmt("SELECT room_key, number, sender, body, font, format, format_size, time_ms FROM messages "
                    "WHERE room_key = ?1 AND number >= ?2 AND (?3 <= 0 OR time_ms > ?3) "
                    "ORDER BY number ASC LIMIT ?4");
    s.Bind(1, roomKey).Bind(2, fromNumber).Bind(3, timeBound).Bind(4, count);
    while (s.Step())
        out.append(MessageRow(s));
    // With numbers 1 to 10, fromNumber 1, timeBound 0, count 3 and desc, the query returns 10, 9,
    // 8. Reversing gives 8, 9, 10. The ascending form returns 1, 2, 3.
    if (desc)
        std::reverse(out.begin(), out.end());
    return out;
}

qint64 CServerStore::CountSince(const QString& roomKey, qint64 sinceMs)
{
    // The comparison is strict, so a message at exactly sinceMs is not counted.
    CSqliteStmt& s = Stmt("SELECT COUNT(*) FROM messages WHERE room_key = ?1 AND time_ms > ?2");
    s.Bind(1, roomKey).Bind(2, sinceMs);
    return s.Step() ? s.Int(0) : 0;
}

QList<SMessage> CServerStore::MessagesBetween(const QString& roomKey, qint64 fromMs, qint64 toMs, int limit,
                                              bool newestFirst)
{
    QList<SMessage> out;
    // The range is half-open: fromMs is included and toMs is not. Messages with the same time are
    // ordered by number. Unlike Page, the newest-first result is not reversed.
    CSqliteStmt& s =
        newestFirst
            ? Stmt(
                  "SELECT room_key, number, sender, body, font, format, format_size, time_ms FROM messages "
                  "WHERE room_key = ?1 AND time_ms >= ?2 AND time_ms < ?3 ORDER BY time_ms DESC, number DESC "
                  "LIMIT ?4")
            : Stmt(
                  "SELECT room_key, number, sender, body, font, format, format_size, time_ms FROM messages "
                  "WHERE room_key = ?1 AND time_ms >= ?2 AND time_ms < ?3 ORDER BY time_ms, number LIMIT ?4");
    s.Bind(1, roomKey).Bind(2, fromMs).Bind(3, toMs).Bind(4, qint64(limit));
    while (s.Step())
        out.append(MessageRow(s));
    return out;
}

QList<SRoomEvent> CServerStore::Events(const QString& roomKey, qint64 fromMs, qint64 toMs)
{
    QList<SRoomEvent> out;
    // Both ends of the range are included. The rowid tie-break keeps events from the same
    // millisecond, such as those from CreateRoom, in insertion order.
    CSqliteStmt& s = Stmt("SELECT user_key, kind, time_ms FROM room_events "
                          "WHERE room_key = ?1 AND time_ms >= ?2 AND time_ms <= ?3 ORDER BY time_ms, rowid");
    s.Bind(1, roomKey).Bind(2, fromMs).Bind(3, toMs);
    while (s.Step())
        out.append({s.Text(0), s.Text(1), s.Int(2)});
    return out;
}

// This is called inside the transactions of CreateRoom, AddMember and RemoveMember. Its Run result
// is discarded.
void CServerStore::AddEvent(const QString& roomKey, const QString& userKey, const QString& kind,
                            qint64 timeMs)
{
    Stmt("INSERT INTO room_events(room_key, user_key, kind, time_ms) VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, roomKey)
        .Bind(2, userKey)
        .Bind(3, kind)
        .Bind(4, timeMs)
        .Run();
}

void CServerStore::MarkAllRead(const QString& roomKey, const QString& userKey)
{
    // ?1 is used both in the subquery and in the WHERE clause. The member's mark jumps to the
    // room's current last_number, whatever its value was before.
    Stmt("UPDATE members SET read_number = (SELECT last_number FROM rooms WHERE room_key = ?1) "
         "WHERE room_key = ?1 AND user_key = ?2")
        .Bind(1, roomKey)
        .Bind(2, userKey)
        .Run();
}

QHash<QString, qint64> CServerStore::ReadNumbers(const QString& roomKey)
{
    QHash<QString, qint64> out;
    CSqliteStmt& s = Stmt("SELECT user_key, read_number FROM members WHERE room_key = ?1");
    s.Bind(1, roomKey);
    while (s.Step())
        out.insert(s.Text(0), s.Int(1));
    return out;
}

qint64 CServerStore::UnreadCount(const QString& roomKey, const QString& userKey)
{
    // The join restricts the count to the given member's own read mark. If the user is not a
    // member, no rows match and the count is 0. With read_number 17 and messages 18 to 20, one of
    // them sent by the user, the result is 2.
    CSqliteStmt& s = Stmt("SELECT COUNT(*) FROM messages m JOIN members r ON r.room_key = m.room_key "
                          "WHERE m.room_key = ?1 AND r.user_key = ?2 AND m.number > r.read_number "
                          "AND m.sender <> ?2");
    s.Bind(1, roomKey).Bind(2, userKey);
    return s.Step() ? s.Int(0) : 0;
}

QString CServerStore::CreateFolder(const QString& owner, const QString& name, const QString& parentKey)
{
    CSqliteTransaction tx(m_db);
    // Folders use their own "folder" counter with the same eight-digit padding, so counter 3 gives
    // "F00000003". parentKey is stored as given, without any check.
    const QString key = QStringLiteral("F%1").arg(NextCounter("folder"), 8, 10, QChar(u'0'));
    if (!Stmt("INSERT INTO folders(folder_key, owner, name, parent_key) VALUES(?1, ?2, ?3, ?4)")
             .Bind(1, key)
             .Bind(2, owner)
             .Bind(3, name)
             .Bind(4, parentKey)
             .Run())
        return {};
    return tx.Commit() ? key : QString();
}

bool CServerStore::RenameFolder(const QString& owner, const QString& folderKey, const QString& name)
{
    // The ownership check and the rename are separate statements. The rename runs only if the
    // owner check finds the row.
    return FolderOwnedBy(folderKey, owner) &&
           Stmt("UPDATE folders SET name = ?2 WHERE folder_key = ?1").Bind(1, folderKey).Bind(2, name).Run();
}

bool CServerStore::DeleteFolder(const QString& owner, const QString& folderKey)
{
    // Ownership is checked before the transaction opens, so a caller that does not own the folder
    // gets false and nothing is changed.
    if (!FolderOwnedBy(folderKey, owner))
        return false;
    CSqliteTransaction tx(m_db);
    // Member rows are removed before the folder row. Folders whose parent_key names this folder
    // are left as they are.
    Stmt("DELETE FROM folder_users WHERE folder_key = ?1").Bind(1, folderKey).Run();
    Stmt("DELETE FROM folders WHERE folder_key = ?1").Bind(1, folderKey).Run();
    return tx.Commit();
}

bool CServerStore::FolderOwnedBy(const QString& folderKey, const QString& owner)
{
    CSqliteStmt& s = Stmt("SELECT 1 FROM folders WHERE folder_key = ?1 AND owner = ?2");
    s.Bind(1, folderKey).Bind(2, owner);
    return s.Step();
}

// There is no ownership check here. Callers must check with FolderOwnedBy first when that is
// needed. Adding an existing member has no effect because of OR IGNORE.
bool CServerStore::AddFolderUser(const QString& folderKey, const QString& userKey)
{
    return Stmt("INSERT OR IGNORE INTO folder_users(folder_key, user_key) VALUES(?1, ?2)")
        .Bind(1, folderKey)
        .Bind(2, userKey)
        .Run();
}

bool CServerStore::RemoveFolderUser(const QString& folderKey, const QString& userKey)
{
    return Stmt("DELETE FROM folder_users WHERE folder_key = ?1 AND user_key = ?2")
        .Bind(1, folderKey)
        .Bind(2, userKey)
        .Run();
}

QList<SFolder> CServerStore::Folders(const QString& owner)
{
    QList<SFolder> out;
    // All folders are read before any member query runs. Ordering by key follows the counter, so
    // folders come back in creation order.
    CSqliteStmt& s =
        Stmt("SELECT folder_key, name, parent_key FROM folders WHERE owner = ?1 ORDER BY folder_key");
    s.Bind(1, owner);
    while (s.Step())
        out.append({s.Text(0), s.Text(1), s.Text(2), {}});
    for (SFolder& f : out) {
        // Stmt resets this cached statement for each folder, so the same prepared query is reused
        // for every folder in the loop.
        CSqliteStmt& u = Stmt("SELECT user_key FROM folder_users WHERE folder_key = ?1 ORDER BY rowid");
        u.Bind(1, f.key);
        while (u.Step())
            f.users << u.Text(0);
    }
    return out;
}

bool CServerStore::SetFavorite(const QString& owner, const QString& target, const QString& key, bool add)
{
    // Adding is idempotent because of OR IGNORE. Removing a favorite that does not exist deletes
    // nothing.
    if (add)
        return Stmt("INSERT OR IGNORE INTO favorites(owner, target, item_key) VALUES(?1, ?2, ?3)")
            .Bind(1, owner)
            .Bind(2, target)
            .Bind(3, key)
            .Run();
    return Stmt("DELETE FROM favorites WHERE owner = ?1 AND target = ?2 AND item_key = ?3")
        .Bind(1, owner)
        .Bind(2, target)
        .Bind(3, key)
        .Run();
}

QList<QPair<QString, QString>> CServerStore::Favorites(const QString& owner)
{
    QList<QPair<QString, QString>> out;
    // rowid order returns favorites in the order they were added.
    CSqliteStmt& s = Stmt("SELECT target, item_key FROM favorites WHERE owner = ?1 ORDER BY rowid");
    s.Bind(1, owner);
    while (s.Step())
        out.append({s.Text(0), s.Text(1)});
    return out;
}

bool CServerStore::SaveSettings(const QString& loginId, const QByteArray& body, qint64 nowMs)
{
    // One copy is kept per login ID, and each save replaces the last one. saved_ms is written here
    // but Settings does not read it.
    return Stmt("INSERT OR REPLACE INTO settings_copies(login_id, body, saved_ms) VALUES(?1, ?2, ?3)")
        .Bind(1, loginId)
        .BindBlob(2, body)
        .Bind(3, nowMs)
        .Run();
}

std::optional<QByteArray> CServerStore::Settings(const QString& loginId)
{
    CSqliteStmt& s = Stmt("SELECT body FROM settings_copies WHERE login_id = ?1");
    s.Bind(1, loginId);
    if (!s.Step())
        return std::nullopt;
    // The row's body is returned as bytes. A user with no saved copy gets nullopt, not an empty
    // array.
    return s.Blob(0);
}

STimeCard CServerStore::TimeCard(const QString& userKey, const QString& day)
{
    CSqliteStmt& s = Stmt("SELECT start_hhmm, end_hhmm FROM time_cards WHERE user_key = ?1 AND day = ?2");
    s.Bind(1, userKey).Bind(2, day);
    // When there is no row for that day, both start and end are empty, just as for a card with
    // nothing recorded.
    if (!s.Step())
        return {};
    return {s.Text(0), s.Text(1)};
}

bool CServerStore::RecordArrival(const QString& userKey, const QString& day, const QString& hhmm)
{
    // The first call of a day inserts the row with start "0900". A later call conflicts, and the
    // WHERE clause blocks the update because start is no longer empty, so no row changes.
    CSqliteStmt& s = Stmt("INSERT INTO time_cards(user_key, day, start_hhmm) VALUES(?1, ?2, ?3) "
                          "ON CONFLICT(user_key, day) DO UPDATE SET start_hhmm = excluded.start_hhmm "
                          "WHERE start_hhmm = '' AND end_hhmm = ''");
    // m_db.Changes() is read right after Run, before any other statement. This is how a blocked
    // upsert that changes nothing is reported as false.
    return s.Bind(1, userKey).Bind(2, day).Bind(3, hhmm).Run() && m_db.Changes() > 0;
}

bool CServerStore::RecordLeaving(const QString& userKey, const QString& day, const QString& hhmm)
{
    // The update needs an arrival and no earlier leaving. If there is no row for the day, nothing
    // changes and the method returns false.
    CSqliteStmt& s = Stmt("UPDATE time_cards SET end_hhmm = ?3 "
                          "WHERE user_key = ?1 AND day = ?2 AND start_hhmm <> '' AND end_hhmm = ''");
    return s.Bind(1, userKey).Bind(2, day).Bind(3, hhmm).Run() && m_db.Changes() > 0;
}

bool CServerStore::SetNickname(const QString& userKey, const QString& nickname)
{
    // user_key is the primary key, so each user has one nickname and a new one replaces the old.
    return Stmt("INSERT OR REPLACE INTO nicknames(user_key, nickname) VALUES(?1, ?2)")
        .Bind(1, userKey)
        .Bind(2, nickname)
        .Run();
}

QHash<QString, QString> CServerStore::Nicknames()
{
    QHash<QString, QString> out;
    CSqliteStmt& s = Stmt("SELECT user_key, nickname FROM nicknames");
    while (s.Step())
        out.insert(s.Text(0), s.Text(1));
    return out;
}

qint64 CServerStore::AddMemo(const SMemo& memo)
{
    CSqliteTransaction tx(m_db);
    // memo_index is AUTOINCREMENT, so indexes start at 1 and are never reused. That is why 0 can
    // signal failure.
    if (!Stmt("INSERT INTO memos(sender, time_ms, body, check_memo, todo) VALUES(?1, ?2, ?3, ?4, ?5)")
             .Bind(1, memo.sender)
             .Bind(2, memo.timeMs)
             .Bind(3, memo.body)
             .Bind(4, memo.check)
             .Bind(5, memo.todo)
             .Run())
        return 0;
    // This is read right after the memo insert, before any other insert changes the last row ID.
    const qint64 index = m_db.LastInsertId();
    // position records the list order for Memo to rebuild. A repeated recipient conflicts with the
    // (memo_index, user_key) primary key.
    for (int i = 0; i < memo.recipients.size(); ++i)
        if (!Stmt("INSERT INTO memo_recipients(memo_index, position, user_key) VALUES(?1, ?2, ?3)")
                 .Bind(1, index)
                 .Bind(2, i)
                 .Bind(3, memo.recipients[i])
                 .Run())
            return 0;
    // File positions are part of the primary key, so the same file key may appear more than once
    // under different positions.
    for (int i = 0; i < memo.files.size(); ++i)
        if (!Stmt("INSERT INTO memo_files(memo_index, position, file_key, name, size) VALUES(?1, ?2, ?3, ?4, "
                  "?5)")
                 .Bind(1, index)
                 .Bind(2, i)
                 .Bind(3, memo.files[i].fileKey)
                 .Bind(4, memo.files[i].name)
                 .Bind(5, memo.files[i].size)
                 .Run())
            return 0;
    return tx.Commit() ? index : 0;
}

std::optional<SMemo> CServerStore::Memo(qint64 index)
{
    SMemo memo;
    {
        CSqliteStmt& s = Stmt(
            "SELECT memo_index, sender, time_ms, body, check_memo, todo FROM memos WHERE memo_index = ?1");
        s.Bind(1, index);
        if (!s.Step())
            return std::nullopt;
        memo.index = s.Int(0);
        memo.sender = s.Text(1);
        memo.timeMs = s.Int(2);
        memo.body = s.Text(3);
        memo.check = int(s.Int(4));
        memo.todo = int(s.Int(5));
    }
    CSqliteStmt& r = Stmt("SELECT user_key FROM memo_recipients WHERE memo_index = ?1 ORDER BY position");
    r.Bind(1, index);
    while (r.Step())
        memo.recipients << r.Text(0);
    CSqliteStmt& f =
        Stmt("SELECT file_key, name, size FROM memo_files WHERE memo_index = ?1 ORDER BY position");
    f.Bind(1, index);
    while (f.Step())
        memo.files.append({f.Text(0), f.Text(1), f.Int(2)});
    return memo;
}

QList<qint64> CServerStore::UnreadMemos(const QString& userKey, qint64 sinceMs)
{
    QList<qint64> out;
    CSqliteStmt& s =
        Stmt("SELECT r.memo_index FROM memo_recipients r JOIN memos m ON m.memo_index = r.memo_index "
             "WHERE r.user_key = ?1 AND r.read_ms = 0 AND m.time_ms >= ?2 ORDER BY r.memo_index");
    s.Bind(1, userKey).Bind(2, sinceMs);
    while (s.Step())
        out << s.Int(0);
    return out;
}

bool CServerStore::IsMemoRead(qint64 index, const QString& userKey)
{
    CSqliteStmt& s = Stmt("SELECT read_ms FROM memo_recipients WHERE memo_index = ?1 AND user_key = ?2");
    s.Bind(1, index).Bind(2, userKey);
    // This returns false both for a recipient who has not read the memo and for a user who is not
    // a recipient at all.
    return s.Step() && s.Int(0) != 0;
}

bool CServerStore::MarkMemoRead(qint64 index, const QString& userKey, qint64 nowMs)
{
    {
        CSqliteStmt& s = Stmt("SELECT 1 FROM memo_recipients WHERE memo_index = ?1 AND user_key = ?2");
        s.Bind(1, index).Bind(2, userKey);
        if (!s.Step())
            return false;
    }
    // The read_ms = 0 condition keeps the first read time. qMax stores at least 1, because 0 means
    // unread: a nowMs of 0 would otherwise leave the memo looking unread.
    return Stmt("UPDATE memo_recipients SET read_ms = ?3 WHERE memo_index = ?1 AND user_key = ?2 AND read_ms "
                "= 0")
        .Bind(1, index)
        .Bind(2, userKey)
        .Bind(3, qMax<qint64>(nowMs, 1))
        .Run();
}

bool CServerStore::AddUpload(const SUpload& upload, qint64 nowMs)
{
    // file_key is the primary key, so a second upload with the same key fails this plain insert.
    // time_ms is stored but Upload does not return it.
    return Stmt("INSERT INTO uploads(file_key, uploader, size, path, time_ms) VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, upload.fileKey)
        .Bind(2, upload.uploader)
        .Bind(3, upload.size)
        .Bind(4, upload.path)
        .Bind(5, nowMs)
        .Run();
}

std::optional<SUpload> CServerStore::Upload(const QString& fileKey)
{
    CSqliteStmt& s = Stmt("SELECT file_key, uploader, size, path FROM uploads WHERE file_key = ?1");
    s.Bind(1, fileKey);
    if (!s.Step())
        return std::nullopt;
    return SUpload{s.Text(0), s.Text(1), s.Int(2), s.Text(3)};
}

bool CServerStore::OnMemoWithFile(const QString& fileKey, const QString& userKey)
{
    // This matches the sender of any memo carrying the file, or a recipient of that memo. LIMIT 1
    // stops at the first match.
    CSqliteStmt& s =
        Stmt("SELECT 1 FROM memo_files f JOIN memos m ON m.memo_index = f.memo_index "
             "WHERE f.file_key = ?1 AND (m.sender = ?2 OR EXISTS(SELECT 1 FROM memo_recipients r "
             "WHERE r.memo_index = f.memo_index AND r.user_key = ?2)) LIMIT 1");
    s.Bind(1, fileKey).Bind(2, userKey);
    return s.Step();
}

qint64 CServerStore::NextNumber(const QString& roomKey, qint64 nowMs)
{
    CSqliteTransaction tx(m_db);
    // This uses the same increment as AddMessage, so file numbers and message numbers share one
    // sequence. After messages 1 and 2, NextNumber returns 3 and the next message gets 4, which
    // leaves a gap in the messages table.
    if (!Stmt("UPDATE rooms SET last_number = last_number + 1, status_ms = ?2 WHERE room_key = ?1")
             .Bind(1, roomKey)
             .Bind(2, nowMs)
             .Run())
        return 0;
    CSqliteStmt& get = Stmt("SELECT last_number FROM rooms WHERE room_key = ?1");
    get.Bind(1, roomKey);
    if (!get.Step())
        return 0;
    const qint64 number = get.Int(0);
    return tx.Commit() ? number : 0;
}

namespace {

// The trailing space lets each caller append its WHERE clause directly.
const char* const kChatFileColumns =
    "SELECT file_key, room_key, sender, name, size, stored, number, time_ms, thumbnail FROM chat_files ";

SChatFile ChatFileRow(const CSqliteStmt& s)
{
    // SChatFile's field order differs from the column order. Columns 4 to 7 (size, stored, number,
    // time_ms) fill the numeric fields, and column 3 (name) comes before column 8 (thumbnail) at
    // the end.
    return SChatFile{s.Text(0), s.Text(1), s.Text(2), s.Int(4), s.Int(5),
                     s.Int(6),  s.Int(7),  s.Text(3), s.Text(8)};
}

} // namespace

bool CServerStore::AddChatFile(const SChatFile& file)
{
    // stored is written as given, so a new file usually starts with the byte count received so
    // far.
    return Stmt("INSERT INTO chat_files(file_key, room_key, sender, name, size, stored, number, time_ms, "
                "thumbnail) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .Bind(1, file.fileKey)
        .Bind(2, file.roomKey)
        .Bind(3, file.sender)
        .Bind(4, file.name)
        .Bind(5, file.size)
        .Bind(6, file.stored)
        .Bind(7, file.number)
        .Bind(8, file.timeMs)
        .Bind(9, file.thumbnail)
        .Run();
}

std::optional<SChatFile> CServerStore::ChatFile(const QString& fileKey)
{
    // The static string is built once and keeps the same c_str address. Stmt caches by that
    // address, so a temporary string would prepare a fresh statement on every call.
    static const std::string sql = std::string(kChatFileColumns) + "WHERE file_key = ?1";
    CSqliteStmt& s = Stmt(sql.c_str());
    s.Bind(1, fileKey);
    if (!s.Step())
        return std::nullopt;
    return ChatFileRow(s);
}

std::optional<SChatFile> CServerStore::ChatFileByNumber(const QString& roomKey, qint64 number)
{
    // ChatFileByNumber uses the chat_files_by_number index, and returns the first file found if
    // several share a number.
    static const std::string sql = std::string(kChatFileColumns) + "WHERE room_key = ?1 AND number = ?2";
    CSqliteStmt& s = Stmt(sql.c_str());
    s.Bind(1, roomKey).Bind(2, number);
    if (!s.Step())
        return std::nullopt;
    return ChatFileRow(s);
}

QList<SChatFile> CServerStore::ChatFilePage(const QString& roomKey, qint64 fromNumber, qint64 timeBound,
                                            int count, bool desc)
{
    // Both texts are static for the address-keyed cache. They follow Page's bounds and order, and
    // the descending result is reversed below.
    static const std::string descSql = std::string(kChatFileColumns) +
                                       "WHERE room_key = ?1 AND number >= ?2 AND (?3 <= 0 OR time_ms < ?3) "
                                       "ORDER BY number DESC LIMIT ?4";
    static const std::string ascSql = std::string(kChatFileColumns) +
                                      "WHERE room_key = ?1 AND number >= ?2 AND (?3 <= 0 OR time_ms > ?3) "
                                      "ORDER BY number ASC LIMIT ?4";
    QList<SChatFile> out;
    CSqliteStmt& s = Stmt(desc ? descSql.c_str() : ascSql.c_str());
    s.Bind(1, roomKey).Bind(2, fromNumber).Bind(3, timeBound).Bind(4, count);
    while (s.Step())
        out.append(ChatFileRow(s));
    if (desc)
        std::reverse(out.begin(), out.end());
    return out;
}

bool CServerStore::SetChatFileStored(const QString& fileKey, qint64 stored)
{
    // Once stored equals the file's size, SChatFile::Complete reports true.
    return Stmt("UPDATE chat_files SET stored = ?2 WHERE file_key = ?1")
        .Bind(1, fileKey)
        .Bind(2, stored)
        .Run();
}

QStringList CServerStore::ChatFilesBefore(qint64 timeMs)
{
    QStringList keys;
    // The comparison is strict. Only keys are returned; each one can then be removed with
    // DeleteChatFile.
    CSqliteStmt& s = Stmt("SELECT file_key FROM chat_files WHERE time_ms < ?1");
    s.Bind(1, timeMs);
    while (s.Step())
        keys << s.Text(0);
    return keys;
}

bool CServerStore::DeleteChatFile(const QString& fileKey)
{
    CSqliteTransaction tx(m_db);
    // Tickets are deleted before the file row. Because of the short-circuit, a failed ticket
    // delete skips the file delete and returns false without committing.
    if (!Stmt("DELETE FROM chat_file_tickets WHERE file_key = ?1").Bind(1, fileKey).Run() ||
        !Stmt("DELETE FROM chat_files WHERE file_key = ?1").Bind(1, fileKey).Run())
        return false;
    return tx.Commit();
}

bool CServerStore::AddFileTicket(const QString& ticket, const QString& fileKey, const QString& userKey)
{
    // The ticket is the primary key, so a repeated ticket fails. One file and user may still hold
    // several tickets.
    return Stmt("INSERT INTO chat_file_tickets(ticket, file_key, user_key) VALUES(?1, ?2, ?3)")
        .Bind(1, ticket)
        .Bind(2, fileKey)
        .Bind(3, userKey)
        .Run();
}

QString CServerStore::FileTicketOf(const QString& fileKey, const QString& userKey)
{
    CSqliteStmt& s = Stmt("SELECT ticket FROM chat_file_tickets WHERE file_key = ?1 AND user_key = ?2");
    s.Bind(1, fileKey).Bind(2, userKey);
    // A user with no ticket for the file gets an empty string. With several tickets, the first row
    // found is returned.
    return s.Step() ? s.Text(0) : QString();
}

std::optional<QPair<QString, QString>> CServerStore::FileTicket(const QString& ticket)
{
    CSqliteStmt& s = Stmt("SELECT file_key, user_key FROM chat_file_tickets WHERE ticket = ?1");
    s.Bind(1, ticket);
    if (!s.Step())
        return std::nullopt;
    // The pair is (file key, user key), the reverse of the lookup in FileTicketOf.
    return qMakePair(s.Text(0), s.Text(1));
}

} // namespace SRV
