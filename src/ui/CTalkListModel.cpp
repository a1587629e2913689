/*
 * Makes the talk list's shown rows readable to Qt views. The constructor copies the list's row
 * pointers into m_rows and then registers as the list's observer; the destructor unregisters. Each
 * observer call checks its row numbers against m_rows and the list. A call that does not fit
 * rebuilds everything through Reset; any other call edits m_rows between Qt's begin and end calls.
 * The read calls (data, multiData and flags) go through Entry, which turns a bad index into null,
 * and Value then maps a role to one field of the entry.
 */
#include "CTalkListModel.h"

#include "chat/IRoomWindow.h"

namespace DLG_UI {

namespace {

// Copies the list's current row pointers in their order; the constructor and Reset both use it, so
// m_rows starts out equal to the list.
std::vector<CListTalkBox::ITEM*> RowsOf(const CListTalkBox& list)
{
    std::vector<CListTalkBox::ITEM*> rows;
    rows.reserve(size_t(list.RowCount()));
    for (int row = 0; row < list.RowCount(); ++row)
        rows.push_back(list.Row(row));
    return rows;
}

} // namespace

CTalkListModel::CTalkListModel(CListTalkBox& list, QObject* parent)
    : QAbstractListModel(parent), m_list(list), m_rows(RowsOf(list))
{
    // m_rows is already filled by the initializer list, so the first change call finds a copy that
    // matches the list.
    m_list.AddObserver(this);
}

CTalkListModel::~CTalkListModel()
{
    m_list.RemoveObserver(this);
}

CListTalkBox::ITEM* CTalkListModel::Entry(const QModelIndex& index) const
{
    // A valid index from another model, or a row past the copy's end, gives null; data, multiData
    // and flags then answer with an empty QVariant or no flags.
    if (!index.isValid() || index.model() != this || index.row() >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(index.row())];
}

QModelIndex CTalkListModel::IndexOf(const QString& roomKey) const
{
    const CListTalkBox::ITEM* entry = m_list.Find(roomKey);
    if (!entry)
        return {};
    // An entry the list finds but m_rows does not hold gives an invalid index, the same as an
    // unknown key.
    const auto it = std::find(m_rows.begin(), m_rows.end(), entry);
    return it == m_rows.end() ? QModelIndex() : index(int(it - m_rows.begin()));
}

const QString& CTalkListModel::Title(const CListTalkBox::ITEM& entry)
{
    // The result refers to a field of the entry, so it stays valid only as long as the entry does.
    return entry.ALIAS.isEmpty() ? entry.strMemberNames : entry.ALIAS;
}

QString CTalkListModel::UnreadText(int count)
{
    // For example, 0 or less gives "", 42 gives "42" and 1000 gives "999+".
    if (count <= 0)
        return {};
    if (count > kUnreadShownMax)
        return QString::number(kUnreadShownMax) + QLatin1Char('+');
    return QString::number(count);
}

int CTalkListModel::rowCount(const QModelIndex& parent) const
{
    // A list model has only top-level rows; a valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CTalkListModel::Value(const CListTalkBox::ITEM& entry, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return Title(entry);
    case EntryRole:
        return QVariant::fromValue(static_cast<void*>(const_cast<CListTalkBox::ITEM*>(&entry)));
    case RoomKeyRole:
        return entry.ROOMKEY;
    case LastMessageRole:
        return entry.MSG;
    case TimeTextRole:
        return entry.strTimeText;
    case UnreadRole:
        // A read value of 0 marks the room as unread.
        return entry.read == 0;
    case UnreadCountRole:
        return CListTalkBox::UnreadMessages(entry);
    case UnreadTextRole:
        return UnreadText(CListTalkBox::UnreadMessages(entry));
    case LiveGuestRole:
        return entry.liveGuest != 0;
    case PhotosRole:
        return entry.photos;
    case FileTransferRole:
        // A room without an open window has no transfer; the window is asked only when it exists.
        return entry.pWindow != nullptr && entry.pWindow->FileTransferActive();
    default:
        return {};
    }
}

QVariant CTalkListModel::data(const QModelIndex& index, int role) const
{
    const CListTalkBox::ITEM* entry = Entry(index);
    return entry ? Value(*entry, role) : QVariant();
}

// The delegate asks for everything it draws in one call.
void CTalkListModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    const CListTalkBox::ITEM* entry = Entry(index);
    for (QModelRoleData& roleData : roleDataSpan)
        roleData.setData(entry ? Value(*entry, roleData.role()) : QVariant());
}

Qt::ItemFlags CTalkListModel::flags(const QModelIndex& index) const
{
    if (!Entry(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> CTalkListModel::roleNames() const
{
    // Keeps Qt's default names, such as "display", next to the model's own.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(EntryRole, "entry");
    names.insert(RoomKeyRole, "roomKey");
    names.insert(TitleRole, "title");
    names.insert(LastMessageRole, "lastMessage");
    names.insert(TimeTextRole, "timeText");
    names.insert(UnreadRole, "unread");
    names.insert(UnreadCountRole, "unreadCount");
    names.insert(UnreadTextRole, "unreadText");
    names.insert(LiveGuestRole, "liveGuest");
    names.insert(PhotosRole, "photos");
    names.insert(FileTransferRole, "fileTransfer");
    return names;
}

void CTalkListModel::RowInserted(int row)
{
    // Row may equal m_rows.size() for an append, but it must also exist in the list to be read.
    // For example, with 5 rows copied, row 5 is accepted only if the list now has 6.
    if (row < 0 || row > int(m_rows.size()) || row >= m_list.RowCount()) {
        Reset(); // out of step: start again from what the list shows
        return;
    }
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, m_list.Row(row));
    endInsertRows();
}

void CTalkListModel::RowRemoved(int row)
{
    // Only the copy is checked here, because the entry has already left the list.
    if (row < 0 || row >= int(m_rows.size())) {
        Reset();
        return;
    }
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void CTalkListModel::RowChanged(int row)
{
    // A change outside the rows is ignored and does not cause a reset.
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void CTalkListModel::RowMoved(int from, int to)
{
    const int rows = int(m_rows.size());
    if (from < 0 || from >= rows || to < 0 || to >= rows) {
        Reset();
        return;
    }
    // Qt refuses a move onto the row's own place, so from == to only reports a change.
    if (from != to) {
        // Qt names the destination by the row it goes before, counted before the move.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        // Moving from row 2 to row 5 names destination 6; moving from row 5 to row 2 names 2.
        CListTalkBox::ITEM* entry = m_rows[size_t(from)];
        m_rows.erase(m_rows.begin() + from);
        m_rows.insert(m_rows.begin() + to, entry);
        endMoveRows();
    }
    // A move comes with a change of what the row shows (the read mark, the last message).
    RowChanged(to);
}

void CTalkListModel::Reset()
{
    // Views drop every index and read all rows again; this is also how an out-of-step call
    // recovers.
    beginResetModel();
    m_rows = RowsOf(m_list);
    endResetModel();
}

} // namespace DLG_UI
