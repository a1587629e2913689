#pragma once

#include "protocol/SChatRecords.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class CDirectory;
class IRoomWindow;
struct TreeCtrlItem;

// The talk list: one entry per room the user belongs to, ordered by activity, with the
// subset that passes the filter as the rows a view shows. A plain model: views and the
// main pane follow it through ITalkListObserver.
class CListTalkBox
{
public:
    struct ITEM
    {
        int read = 1; // 1: every message read
        // What the server sent (and what the saved file keeps), moved on by the
        // room's window as messages come.
        QString ROOMKEY;
        QString LAST_MESSAGE_NUMBER;
        QString LASTTIME; // milliseconds since 1970, decimal; set with SetLastTime
        QString MSG;      // the last message
        QString IREAD;
        QString LIVECHAT;
        QString GUESTCHAT;
        QString STATUSTIME;
        QString NAME;
        QString USERKEY;
        QString ALIAS;
        QString TYPE;
        // What the list draws beside them.
        QString strMemberNames; // the other members' names joined by ","
        QString strTimeText;    // "%m-%d %H:%M", local time
        int liveGuest = 0;
        QString strVisitorName;
        QStringList photos; // at most kMaxPhotos, in member order
        CListTalkBox* pList = nullptr;
        IRoomWindow* pWindow = nullptr;
        int unreadCount = 0;
        QStringList memberKeys; // never the own key, no duplicates

        // The last time as a number, for ordering; cached from LASTTIME.
        qint64 Time() const { return nTime; }
        void SetLastTime(const QString& text);
        qint64 nTime = 0;
    };

    // One ROOM row of a room list, as received.
    using SRoomRow = COM_TXT::SRoomRow;

    static constexpr int kMaxPhotos = 4;
    static constexpr int kRowHeight = 40;

    // Change notifications, in row numbers of the shown rows (the filtered subset).
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void RowInserted(int row) = 0;
        virtual void RowRemoved(int row) = 0;
        virtual void RowChanged(int row) = 0;
        // The entry shown at row from now shows at row to (counted after the move; may be
        // the same row), and its fields may have changed with it. One call, so that a
        // view keeps its hold on the entry (selection, current row) while it moves.
        virtual void RowMoved(int from, int to)
        {
            RowRemoved(from);
            RowInserted(to);
        }
        // Everything may have changed: re-read all rows.
        virtual void Reset() = 0;
    };

    // The photo file of a colleague (the application hands in its photo cache's naming).
    using PhotoPath = std::function<QString(const TreeCtrlItem& user)>;

    explicit CListTalkBox(const CDirectory* directory = nullptr);
    ~CListTalkBox();
    CListTalkBox(const CListTalkBox&) = delete;
    CListTalkBox& operator=(const CListTalkBox&) = delete;

    void AddObserver(IObserver* observer);
    void RemoveObserver(IObserver* observer);
    // Called after anything that the saved list holds may have changed (entries, their
    // fields, order, status time), shown or not; for keeping the file current. One at a
    // time; owner names who set it, so that a pane going away late does not clear the
    // call its successor set.
    void SetOnModified(const void* owner, std::function<void()> onModified)
    {
        m_pModifiedOwner = owner;
        m_onModified = std::move(onModified);
    }
    void ClearOnModified(const void* owner)
    {
        if (owner == m_pModifiedOwner)
            SetOnModified(nullptr, nullptr);
    }

    void SetDirectory(const CDirectory* directory) { m_pDirectory = directory; }
    void SetOwnKey(const QString& key) { m_strOwnKey = key; }
    const QString& OwnKey() const { return m_strOwnKey; }
    void SetPhotoPath(PhotoPath photoPath) { m_photoPath = std::move(photoPath); }
    // The photo file of a colleague, as the application names it.
    QString PhotoOf(const TreeCtrlItem& user) const { return m_photoPath(user); }
    // The room-order option: pure time order instead of unread first.
    void SetPureTimeOrder(bool pureTime) { m_bPureTime = pureTime; }
    bool PureTimeOrder() const { return m_bPureTime; }

    // The newest room status time seen; asked for again at the next login.
    const QString& StatusTime() const { return m_strStatusTime; }
    void SetStatusTime(const QString& time)
    {
        m_strStatusTime = time;
        Modified();
    }
    // Keeps the larger of the held and the given time.
    void NoteStatusTime(const QString& time);

    // Entries in order, and the shown rows.
    int Count() const { return int(m_items.size()); }
    ITEM* At(int index) const { return m_items[size_t(index)].get(); }
    int RowCount() const { return int(m_rows.size()); }
    ITEM* Row(int row) const { return m_rows[size_t(row)]; }
    int IndexOf(const ITEM* item) const;
    int RowOf(const ITEM* item) const;

    ITEM* Find(const QString& roomKey) const;
    // Appends unless the room is already listed; shown when it passes the filter.
    ITEM* Add(std::unique_ptr<ITEM> item);
    // Appends to the entries only; a Rebuild shows it.
    ITEM* Append(std::unique_ptr<ITEM> item);
    // Puts the entry at index (and its row where it lands); appended in pure time order.
    ITEM* InsertAt(std::unique_ptr<ITEM> item, int index);
    // Removes and frees the entry (its window stays open, unlinked).
    bool Remove(const QString& roomKey);
    void Clear();

    // Where an entry of this time goes in unread-first order.
    int UnreadPosition(qint64 time) const;
    int ReadPosition(qint64 time) const;
    // Sets the read flag; in unread-first order the entry moves to its new group. Read
    // means nothing left to count.
    void SetRead(ITEM* item, int read);
    // One more message the user has not seen: counted, and the entry marked unread.
    void AddUnread(ITEM* item);
    // The messages waiting in an entry: at least 1 while it is marked unread (a room
    // list may mark a room unread without a count), 0 once read.
    static int UnreadMessages(const ITEM& item) { return item.read == 0 ? std::max(1, item.unreadCount) : 0; }
    // The messages waiting in every room, shown or filtered out.
    int UnreadTotal() const;
    // To index 0, or for a read entry in unread-first order to the first read place.
    void BringToFront(ITEM* item);
    // Re-sorts by time, newest first (unread first unless pureTime), and refills the rows.
    void Rebuild(bool pureTime);
    void Rebuild() { Rebuild(m_bPureTime); }
    // Shows only rows whose member names contain the text (case-sensitive).
    void SetFilter(const QString& text);
    const QString& Filter() const { return m_strFilter; }
    bool AnyUnread() const;
    // The entry changed in place (names, alias, last message): its row is repainted.
    void Changed(ITEM* item);

    // A visitor of a live or guest room ("LIVE" or "GUEST").
    struct SGuest
    {
        QString name;
        QString type;
    };
    void RegisterGuest(const QString& key, const QString& name, const QString& type);
    const QHash<QString, SGuest>& Guests() const { return m_guests; }

    // Applies a ROOM row of a full room list; returns the entry and whether it was
    // made afresh (the caller logs that).
    ITEM* ApplyRoom(const SRoomRow& row, bool* fresh = nullptr);
    // A LEAVED row of a full room list.
    void ApplyLeaved(const QString& roomKey);

    // Fills live/guest state, members, names and photos of an entry from a member key
    // list (own key skipped, unknown keys kept only for guests).
    void FillMembers(ITEM& item, const QStringList& keys);
    // The display fields from the received ones.
    static void FillDisplay(ITEM& item, int unreadCount);
    static QString TimeText(qint64 msecs);

private:
    bool Passes(const ITEM* item) const;
    std::unique_ptr<ITEM> Take(ITEM* item);
    void Place(std::unique_ptr<ITEM> item, int index);
    // Moves an entry to the index where() gives, worked out with the entry taken out.
    template <typename F> void Move(ITEM* item, F&& where);
    void RefillRows();
    template <typename F> void Notify(F&& f);
    void Modified()
    {
        if (m_onModified)
            m_onModified();
    }

    const CDirectory* m_pDirectory = nullptr;
    QString m_strOwnKey;
    PhotoPath m_photoPath;
    bool m_bPureTime = false;
    QString m_strStatusTime;
    QString m_strFilter;
    std::vector<std::unique_ptr<ITEM>> m_items;
    std::vector<ITEM*> m_rows;
    QHash<QString, ITEM*> m_byKey;
    QHash<QString, SGuest> m_guests;
    std::vector<IObserver*> m_observers;
    std::function<void()> m_onModified;
    const void* m_pModifiedOwner = nullptr;
};
