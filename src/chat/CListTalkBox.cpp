#include "CListTalkBox.h"

#include "IRoomWindow.h"
#include "directory/CDirectory.h"
#include "protocol/ProtocolNumbers.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

void CListTalkBox::ITEM::SetLastTime(const QString& text)
{
    LASTTIME = text;
    nTime = ProtocolNumber64(text);
}

CListTalkBox::CListTalkBox(const CDirectory* directory) : m_pDirectory(directory)
{
    m_photoPath = [](const TreeCtrlItem& user) { return user.KEY; };
}

CListTalkBox::~CListTalkBox()
{
    // The windows outlive nothing of ours: they must not keep pointers into freed entries.
    for (const auto& item : m_items)
        IRoomWindow::Unlink(item.get(), item->pWindow);
}

void CListTalkBox::AddObserver(IObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CListTalkBox::RemoveObserver(IObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

template <typename F> void CListTalkBox::Notify(F&& f)
{
    Modified();
    // Copied: an observer may unsubscribe while it is told.
    const std::vector<IObserver*> observers = m_observers;
    for (IObserver* observer : observers)
        f(*observer);
}

void CListTalkBox::NoteStatusTime(const QString& time)
{
    if (ProtocolNumber64(time) > ProtocolNumber64(m_strStatusTime)) {
        m_strStatusTime = time;
        Modified();
    }
}

int CListTalkBox::IndexOf(const ITEM* item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return int(i);
    return -1;
}

int CListTalkBox::RowOf(const ITEM* item) const
{
    const auto it = std::find(m_rows.begin(), m_rows.end(), item);
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

CListTalkBox::ITEM* CListTalkBox::Find(const QString& roomKey) const
{
    if (roomKey.isEmpty())
        return nullptr;
    return m_byKey.value(roomKey);
}

bool CListTalkBox::Passes(const ITEM* item) const
{
    return m_strFilter.isEmpty() || item->strMemberNames.contains(m_strFilter, Qt::CaseSensitive);
}

CListTalkBox::ITEM* CListTalkBox::Append(std::unique_ptr<ITEM> item)
{
    ITEM* raw = item.get();
    raw->pList = this;
    if (!raw->ROOMKEY.isEmpty() && !m_byKey.contains(raw->ROOMKEY))
        m_byKey.insert(raw->ROOMKEY, raw);
    m_items.push_back(std::move(item));
    Modified();
    return raw;
}

CListTalkBox::ITEM* CListTalkBox::Add(std::unique_ptr<ITEM> item)
{
    if (!item || Find(item->ROOMKEY))
        return nullptr;
    ITEM* raw = Append(std::move(item));
    if (Passes(raw)) {
        m_rows.push_back(raw);
        const int row = int(m_rows.size()) - 1;
        Notify([row](IObserver& o) { o.RowInserted(row); });
    }
    return raw;
}

void CListTalkBox::Place(std::unique_ptr<ITEM> item, int index)
{
    ITEM* raw = item.get();
    raw->pList = this;
    index = std::clamp(index, 0, Count());
    m_items.insert(m_items.begin() + index, std::move(item));
    if (!raw->ROOMKEY.isEmpty() && !m_byKey.contains(raw->ROOMKEY))
        m_byKey.insert(raw->ROOMKEY, raw);
    if (!Passes(raw)) {
        Modified();
        return;
    }
    // Rows keep the order of the entries: the row goes after the shown entries before it.
    int row = 0;
    for (int i = 0; i < index; ++i)
        if (Passes(m_items[size_t(i)].get()))
            ++row;
    m_rows.insert(m_rows.begin() + row, raw);
    Notify([row](IObserver& o) { o.RowInserted(row); });
}

CListTalkBox::ITEM* CListTalkBox::InsertAt(std::unique_ptr<ITEM> item, int index)
{
    if (!item)
        return nullptr;
    ITEM* raw = item.get();
    Place(std::move(item), m_bPureTime ? Count() : index);
    return raw;
}

std::unique_ptr<CListTalkBox::ITEM> CListTalkBox::Take(ITEM* item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return nullptr;
    const int row = RowOf(item);
    if (row >= 0) {
        m_rows.erase(m_rows.begin() + row);
        Notify([row](IObserver& o) { o.RowRemoved(row); });
    }
    std::unique_ptr<ITEM> owned = std::move(m_items[size_t(index)]);
    m_items.erase(m_items.begin() + index);
    if (m_byKey.value(owned->ROOMKEY) == owned.get()) {
        m_byKey.remove(owned->ROOMKEY);
        // Another entry of the same key (a bare one made while a list was applied) takes over.
        for (const auto& other : m_items)
            if (other->ROOMKEY == owned->ROOMKEY) {
                m_byKey.insert(other->ROOMKEY, other.get());
                break;
            }
    }
    owned->pList = nullptr;
    Modified();
    return owned;
}

bool CListTalkBox::Remove(const QString& roomKey)
{
    ITEM* item = Find(roomKey);
    if (!item)
        return false;
    std::unique_ptr<ITEM> owned = Take(item);
    IRoomWindow::Unlink(owned.get(), owned->pWindow);
    return true;
}

void CListTalkBox::Clear()
{
    for (const auto& item : m_items)
        IRoomWindow::Unlink(item.get(), item->pWindow);
    m_items.clear();
    m_rows.clear();
    m_byKey.clear();
    Notify([](IObserver& o) { o.Reset(); });
}

int CListTalkBox::UnreadPosition(qint64 time) const
{
    int i = 0;
    for (; i < Count(); ++i) {
        const ITEM* row = At(i);
        if (row->read != 0 || row->Time() < time)
            break;
    }
    return i;
}

int CListTalkBox::ReadPosition(qint64 time) const
{
    int i = 0;
    while (i < Count() && At(i)->read == 0)
        ++i;
    for (; i < Count(); ++i)
        if (At(i)->Time() < time)
            break;
    return i;
}

template <typename F> void CListTalkBox::Move(ITEM* item, F&& where)
{
    const int index = IndexOf(item);
    if (index < 0)
        return;
    const int from = RowOf(item);
    std::unique_ptr<ITEM> owned = std::move(m_items[size_t(index)]);
    m_items.erase(m_items.begin() + index);
    if (from >= 0)
        m_rows.erase(m_rows.begin() + from);
    const int to = std::clamp(int(where()), 0, Count());
    m_items.insert(m_items.begin() + to, std::move(owned));
    Modified();
    if (from < 0)
        return; // the filter does not look at what a move changes: hidden stays hidden
    int row = 0;
    for (int i = 0; i < to; ++i)
        if (Passes(m_items[size_t(i)].get()))
            ++row;
    m_rows.insert(m_rows.begin() + row, item);
    Notify([from, row](IObserver& o) { o.RowMoved(from, row); });
}

void CListTalkBox::SetRead(ITEM* item, int read)
{
    if (!item)
        return;
    if (read != 0)
        item->unreadCount = 0;
    if (!m_bPureTime && IndexOf(item) >= 0) {
        item->read = read;
        Move(item, [&] { return read ? ReadPosition(item->Time()) : UnreadPosition(item->Time()); });
        return;
    }
    item->read = read;
    Changed(item);
}

void CListTalkBox::AddUnread(ITEM* item)
{
    if (!item)
        return;
    // Counted from 1 when the room had been read, whatever an old count said.
    const int held = item->read == 0 ? std::max(0, item->unreadCount) : 0;
    item->unreadCount = held < std::numeric_limits<int>::max() ? held + 1 : held;
    if (item->read != 0)
        SetRead(item, 0);
    else
        Changed(item);
}

int CListTalkBox::UnreadTotal() const
{
    qint64 total = 0;
    for (const auto& item : m_items)
        total += UnreadMessages(*item);
    return int(std::min<qint64>(total, std::numeric_limits<int>::max()));
}

void CListTalkBox::BringToFront(ITEM* item)
{
    Move(item, [&] {
        int index = 0;
        if (!m_bPureTime && item->read != 0)
            while (index < Count() && At(index)->read == 0)
                ++index;
        return index;
    });
}

void CListTalkBox::Rebuild(bool pureTime)
{
    m_bPureTime = pureTime;
    // Newest first. Equal times keep the order they had, so a rebuild never shuffles
    // rooms the user cannot tell apart by time.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const auto& a, const auto& b) { return a->Time() > b->Time(); });
    if (!pureTime)
        std::stable_partition(m_items.begin(), m_items.end(),
                              [](const auto& item) { return item->read == 0; });
    RefillRows();
}

void CListTalkBox::RefillRows()
{
    m_rows.clear();
    for (const auto& item : m_items)
        if (Passes(item.get()))
            m_rows.push_back(item.get());
    Notify([](IObserver& o) { o.Reset(); });
}

void CListTalkBox::SetFilter(const QString& text)
{
    m_strFilter = text;
    RefillRows();
}

bool CListTalkBox::AnyUnread() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const auto& item) { return item->read == 0; });
}

void CListTalkBox::Changed(ITEM* item)
{
    Modified(); // hidden by the filter or not, the saved list holds it
    if (item->pWindow)
        item->pWindow->EntryChanged(); // a renamed room retitles its window
    const int row = RowOf(item);
    if (row >= 0)
        Notify([row](IObserver& o) { o.RowChanged(row); });
}

void CListTalkBox::RegisterGuest(const QString& key, const QString& name, const QString& type)
{
    if (!key.isEmpty())
        m_guests.insert(key, {name, type});
}

void CListTalkBox::FillMembers(ITEM& item, const QStringList& keys)
{
    if (item.LIVECHAT == u"1" || item.GUESTCHAT == u"1") {
        item.liveGuest = 1;
        item.strVisitorName = item.NAME;
        RegisterGuest(item.USERKEY, item.NAME,
                      item.LIVECHAT == u"1" ? QStringLiteral("LIVE") : QStringLiteral("GUEST"));
    }
    QStringList names;
    item.photos.clear(); // filled again for these members, however often the room is filled
    for (const QString& key : keys) {
        if (key.isEmpty() || key == m_strOwnKey)
            continue;
        const TreeCtrlItem* user = m_pDirectory ? m_pDirectory->FindUser(key) : nullptr;
        if (user) {
            names << user->NAME;
            if (!item.memberKeys.contains(key))
                item.memberKeys << key;
            if (item.photos.size() < kMaxPhotos)
                item.photos << m_photoPath(*user);
            continue;
        }
        // Unknown keys: guest visitors ("G") stand for the room's visitor; live-chat
        // visitors ("GL") are drawn from the live flag instead.
        if (!key.contains(u'G') || key.contains(u'L'))
            continue;
        names << item.strVisitorName;
        if (!item.memberKeys.contains(item.USERKEY))
            item.memberKeys << item.USERKEY;
    }
    item.strMemberNames = names.join(QLatin1Char(','));
}

QString CListTalkBox::TimeText(qint64 msecs)
{
    // Whole seconds, as the list has always shown them.
    const qint64 seconds = msecs / 1000;
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

void CListTalkBox::FillDisplay(ITEM& item, int unreadCount)
{
    item.SetLastTime(item.LASTTIME);
    item.strTimeText = TimeText(item.Time());
    item.unreadCount = unreadCount;
}

CListTalkBox::ITEM* CListTalkBox::ApplyRoom(const SRoomRow& row, bool* fresh)
{
    NoteStatusTime(row.STATUSTIME);
    ITEM* item = Find(row.ROOMKEY);
    const qint64 time = ProtocolNumber64(row.LASTTIME);
    std::unique_ptr<ITEM> made;
    if (item && time > item->Time()) {
        Remove(row.ROOMKEY);
        item = nullptr;
    }
    if (!item) {
        made = std::make_unique<ITEM>();
        item = made.get();
    } else {
        // Updated in place: members and photos are gathered again from USERS.
        item->memberKeys.clear();
        item->photos.clear();
        item->liveGuest = 0;
        item->strVisitorName.clear();
    }
    if (fresh)
        *fresh = made != nullptr;
    item->ROOMKEY = row.ROOMKEY;
    // A row older than what the entry holds (an open window saw newer messages since
    // the server's list was made) must not take the room back in time: the last
    // message and its time stay, and so does the room's place.
    const bool stale = !made && time < item->Time();
    if (!stale) {
        item->LAST_MESSAGE_NUMBER = row.LAST_MESSAGE_NUMBER;
        item->SetLastTime(row.LASTTIME);
        item->MSG = row.MSG;
    }
    item->IREAD = row.IREAD;
    item->LIVECHAT = row.LIVECHAT;
    item->GUESTCHAT = row.GUESTCHAT;
    item->STATUSTIME = row.STATUSTIME;
    item->NAME = row.NAME;
    item->USERKEY = row.USERKEY;
    item->ALIAS = row.ALIAS;
    FillMembers(*item, row.USERS.split(QLatin1Char(','), Qt::SkipEmptyParts));
    FillDisplay(*item, ProtocolNumber(row.UNREAD));
    if (made)
        Append(std::move(made));
    else
        Changed(item);
    // Placed by the rebuild that ends the list, so only the flag matters here.
    item->read = ProtocolNumber(row.IREAD);
    return item;
}

void CListTalkBox::ApplyLeaved(const QString& roomKey)
{
    Remove(roomKey);
}
