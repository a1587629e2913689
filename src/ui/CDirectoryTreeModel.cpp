/*
 * Maps the directory's node tree to Qt rows for one view, building each parent's row list on
 * demand in RowsOf and caching it in m_rows. Visible combines three tests: the view's side for
 * top-level nodes, the filter set that Prepare and MarkMatches fill, and the logged-in-only rule
 * with its kept set. Resets rebuild those sets and drop every cached list. The directory's insert,
 * remove and change calls instead patch the built lists one row at a time through Reveal and Hide.
 * Every cached list keeps the directory's order, and PosOf relies on that order to find a row by
 * binary search.
 */
#include "CDirectoryTreeModel.h"

#include "directory/CDirectory.h"
#include "settings/CMainSetting.h"

#include <QMimeData>

#include <algorithm>

namespace DLG_UI {

namespace {

const QString kEmptyKey;

// Appends a bracketed part after two spaces, or nothing when the value is empty: NAME "Kim" with
// part "Manager" gives "Kim  [Manager]".
void AddPart(QString& text, const QString& value)
{
    if (!value.isEmpty())
        text += QStringLiteral("  [") + value + QLatin1Char(']');
}

} // namespace

CDirectoryTreeModel::CDirectoryTreeModel(CDirectory& directory, const CMainSetting& setting, ESide side,
                                         QObject* parent)
    : QAbstractItemModel(parent), m_dir(directory), m_setting(setting), m_eSide(side)
{
    // The visibility sets must be ready before a view first asks for rows.
    Prepare();
}

void CDirectoryTreeModel::SetFilter(const QString& filter)
{
    beginResetModel();
    // Lower-cased once here so that each match only has to lower the node's text; an empty filter
    // turns filtering off.
    m_strFilter = filter.toLower();
    Prepare();
    endResetModel();
}

void CDirectoryTreeModel::Reload()
{
    beginResetModel();
    Prepare();
    endResetModel();
}

// Everything a reset needs before rows are asked for again. Only a filter or the
// logged-in-only setting cost a walk over the users.
void CDirectoryTreeModel::Prepare()
{
    // All cached row lists are dropped; callers bracket this with a model reset so that views hold
    // no indexes into them.
    m_rows.clear();
    m_filterShown.clear();
    m_keptPcOff.clear();
    m_bOnlineView = m_setting.m_nOnlineView != 0;
    // Users already at STATUS 8 when the list is prepared are remembered, so Visible keeps them
    // shown until nodeChanged sees them change.
    if (m_bOnlineView) {
        for (const auto& user : m_dir.Users())
            if (user->STATUS == 8)
                m_keptPcOff.insert(user.get());
    }
    // Only users with shown set are offered to MarkMatches; their departments are reached by the
    // upward walk there.
    if (Filtering()) {
        for (const auto& user : m_dir.Users())
            if (user->shown)
                MarkMatches(user.get());
    }
}

// A user matches when its own text or its department's text holds the filter; the
// departments above a match are shown with it.
void CDirectoryTreeModel::MarkMatches(const TreeCtrlItem* node)
{
    // A department is never matched on its own; it is only walked so that each user below it can
    // be tested.
    if (!node->isUser) {
        for (const TreeCtrlItem* child : node->children)
            MarkMatches(child);
        return;
    }
    const TreeCtrlItem* parent = node->parent;
    // A user with no department is never marked, so while filtering it stays hidden.
    if (!parent)
        return;
    if (!DisplayText(*node).toLower().contains(m_strFilter) &&
        !DisplayText(*parent).toLower().contains(m_strFilter))
        return;
    // Marks the user and its departments upward. Once an ancestor is already marked, everything
    // above it is marked too, so the walk stops. Example: users U1 and U2 in department D under
    // top T: U1 marks U1, D and T; U2 marks U2, then finds D and stops.
    for (const TreeCtrlItem* n = node; n; n = n->parent) {
        if (m_filterShown.contains(n) && n != node)
            break;
        m_filterShown.insert(n);
    }
}

bool CDirectoryTreeModel::OnSide(const TreeCtrlItem& top) const
{
    // A top-level node counts as favorites when its KEY or its PKEY is "-1".
    const bool favorites = top.KEY == u"-1" || top.PKEY == u"-1";
    switch (m_eSide) {
    case ESide::Organization:
        return !favorites;
    case ESide::Favorites:
        return favorites;
    case ESide::All:
        break;
    }
    // All shows every top-level node.
    return true;
}

bool CDirectoryTreeModel::Visible(const TreeCtrlItem& node) const
{
    // The side is tested only on top-level nodes; deeper nodes follow it because their ancestors
    // are already left out.
    if (!node.parent && !OnSide(node))
        return false;
    // The favorites root passes the filter even when nothing under it matches.
    if (Filtering() && !node.IsFavoritesRoot() && !m_filterShown.contains(&node))
        return false;
    // In the logged-in-only view, STATUS 0 always hides a user, and STATUS 8 hides one unless it
    // is in m_keptPcOff.
    if (node.isUser && m_bOnlineView) {
        if (node.STATUS == 0)
            return false;
        if (node.STATUS == 8 && !m_keptPcOff.contains(&node))
            return false;
    }
    return true;
}

QString CDirectoryTreeModel::DisplayText(const TreeCtrlItem& node, int format, bool nickView)
{
    QString text = node.NAME;
    // Formats 2 to 8 choose the extra parts, and 6 adds none. Any other value, including 0 and 1,
    // adds only the nickname, and only when nickView is set.
    switch (format) {
    case 2:
        AddPart(text, node.POSITION);
        break;
    case 3:
        AddPart(text, node.POSITION);
        if (nickView)
            AddPart(text, node.NICKNAME);
        break;
    case 4:
        AddPart(text, node.LOCALPHONE);
        AddPart(text, node.POSITION);
        break;
    case 5:
        AddPart(text, node.LOCALPHONE);
        break;
    case 6:
        break;
    case 7:
        AddPart(text, node.DUTY_NAME);
        break;
    case 8:
        AddPart(text, node.DUTY_NAME);
        AddPart(text, node.POSITION);
        break;
    default:
        if (nickView)
            AddPart(text, node.NICKNAME);
        break;
    }
    return text;
}

QString CDirectoryTreeModel::DisplayText(const TreeCtrlItem& node) const
{
    return DisplayText(node, m_setting.m_nTreeItemView, m_setting.m_bNickView);
}

QString CDirectoryTreeModel::RowText(const TreeCtrlItem& node) const
{
    QString text = DisplayText(node);
    // Departments get their online and total counts, e.g. " (3/10)". Filtering matches
    // DisplayText, so the counts are never matched.
    if (!node.isUser)
        text += QStringLiteral(" (%1/%2)").arg(node.onlineCount).arg(node.totalCount);
    return text;
}

// ---------------------------------------------------------------- rows

CDirectoryTreeModel::Rows* CDirectoryTreeModel::BuiltRows(const TreeCtrlItem* parent) const
{
    // Null when the parent's rows were never built or have been forgotten; unlike RowsOf, this
    // never builds them.
    const auto it = m_rows.find(parent);
    return it == m_rows.end() ? nullptr : &it->second;
}

const CDirectoryTreeModel::Rows& CDirectoryTreeModel::RowsOf(const TreeCtrlItem* parent) const
{
    if (Rows* rows = BuiltRows(parent))
        return *rows;
    const QList<TreeCtrlItem*>& children = parent ? parent->children : m_dir.TopLevel();
    // The new entry is filled in place and stays cached until a reset, Hide or ForgetRowsBelow
    // removes it.
    Rows& rows = m_rows[parent];
    // Top-level rows are always filtered because the side must be applied. Below the top, with
    // neither a filter nor the logged-in-only view, every child is shown, so the list is simply
    // the directory's.
    if (parent && !Filtering() && !m_bOnlineView) {
        rows = children; // shared until either side changes
        return rows;
    }
    // Filtering the children in order keeps the list sorted by directory row, which PosOf and
    // Reveal depend on.
    for (TreeCtrlItem* child : children)
        if (Visible(*child))
            rows.append(child);
    return rows;
}

// The rows are the directory's children in the directory's order, some left out, so
// a node's row is found by its position among the directory's children.
int CDirectoryTreeModel::PosOf(const TreeCtrlItem* node) const
{
    // If the rows were never built there is no row yet, so this gives -1 rather than building
    // them.
    const Rows* rows = BuiltRows(node->parent);
    if (!rows)
        return -1;
    const int target = m_dir.Row(node);
    if (target < 0)
        return -1;
    // Binary search over the directory rows of the shown nodes. Example: children A, B, C, D shown
    // as [A, C, D]; C has directory row 2, and the search stops at index 1, its row in the view.
    // If the slot holds another node, the result is -1.
    const auto it = std::lower_bound(rows->cbegin(), rows->cend(), target,
                                     [this](const TreeCtrlItem* x, int t) { return m_dir.Row(x) < t; });
    return it != rows->cend() && *it == node ? int(it - rows->cbegin()) : -1;
}

QModelIndex CDirectoryTreeModel::Index(const TreeCtrlItem* node) const
{
    const int row = PosOf(node);
    // The node itself goes into the index's internal pointer, and Node reads it back.
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<TreeCtrlItem*>(node));
}

QModelIndex CDirectoryTreeModel::IndexOf(const TreeCtrlItem* node) const
{
    // A top-level node that the directory no longer lists has no index.
    if (!node || (!node->parent && m_dir.Row(node) < 0))
        return {};
    QList<const TreeCtrlItem*> chain;
    for (const TreeCtrlItem* n = node; n; n = n->parent)
        chain.prepend(n);
    // Working from the top down, each parent's rows are built before the child is looked up in
    // them, so the answer does not depend on which branches the view has opened; any hidden link
    // gives an invalid index.
    for (const TreeCtrlItem* n : std::as_const(chain)) {
        RowsOf(n->parent);
        if (PosOf(n) < 0)
            return {};
    }
    return Index(node);
}

TreeCtrlItem* CDirectoryTreeModel::Node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TreeCtrlItem*>(index.internalPointer()) : nullptr;
}

void CDirectoryTreeModel::Reveal(const TreeCtrlItem* node)
{
    QList<const TreeCtrlItem*> chain;
    for (const TreeCtrlItem* n = node; n; n = n->parent)
        chain.prepend(n);
    for (const TreeCtrlItem* n : std::as_const(chain)) {
        // A hidden link means nothing below it can show, so there is nothing to insert.
        if (!Visible(*n))
            return;
        Rows* rows = BuiltRows(n->parent);
        if (!rows)
            return; // nobody has looked under the parent yet: it will be worked out then
        // Already shown: go one level down.
        if (PosOf(n) >= 0)
            continue;
        // The insert position comes from the same directory-order search that PosOf uses, so the
        // list stays sorted.
        const int target = m_dir.Row(n);
        const int row =
            int(std::lower_bound(rows->cbegin(), rows->cend(), target,
                                 [this](const TreeCtrlItem* x, int t) { return m_dir.Row(x) < t; }) -
                rows->cbegin());
        // Views must be told before the list changes; Index of the parent is valid because the
        // parent was already found to have a row.
        beginInsertRows(n->parent ? Index(n->parent) : QModelIndex(), row, row);
        rows->insert(row, const_cast<TreeCtrlItem*>(n));
        endInsertRows();
        return; // what lies below is worked out when asked for
    }
}

void CDirectoryTreeModel::Hide(const TreeCtrlItem* node)
{
    // A node with no row, or whose parent's rows were never built, needs no removal.
    const int row = PosOf(node);
    if (row < 0)
        return;
    beginRemoveRows(node->parent ? Index(node->parent) : QModelIndex(), row, row);
    BuiltRows(node->parent)->removeAt(row);
    // Cached lists below the removed node are dropped, so a later Reveal builds them again with
    // current visibility instead of reusing old rows.
    ForgetRowsBelow(node);
    endRemoveRows();
}

void CDirectoryTreeModel::ForgetRowsBelow(const TreeCtrlItem* node)
{
    const auto it = m_rows.find(node);
    if (it == m_rows.end())
        return;
    // Copied first because erase destroys the list that the loop walks.
    const Rows rows = it->second;
    m_rows.erase(it);
    for (const TreeCtrlItem* child : rows)
        ForgetRowsBelow(child);
}

// ---------------------------------------------------------------- QAbstractItemModel

QModelIndex CDirectoryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists; a parent in any other column has no children.
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    // RowsOf may build and cache the list here even though index is const, which is why m_rows is
    // mutable.
    const Rows& rows = RowsOf(Node(parent));
    // A row past the end gives an invalid index rather than an out-of-range read.
    return row < rows.size() ? createIndex(row, 0, rows[row]) : QModelIndex();
}

QModelIndex CDirectoryTreeModel::parent(const QModelIndex& child) const
{
    const TreeCtrlItem* node = Node(child);
    // The parent's index needs the parent's row in its own parent's list, which was built when the
    // view reached this child.
    return node && node->parent ? Index(node->parent) : QModelIndex();
}

int CDirectoryTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const TreeCtrlItem* node = Node(parent);
    // Users answer 0 without building or caching a list.
    if (node && node->isUser)
        return 0;
    return int(RowsOf(node).size());
}

int CDirectoryTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool CDirectoryTreeModel::hasChildren(const QModelIndex& parent) const
{
    // Counting builds the rows, so a view that asks whether a department can expand works out that
    // department's rows at that moment.
    return rowCount(parent) > 0;
}

QVariant CDirectoryTreeModel::data(const QModelIndex& index, int role) const
{
    const TreeCtrlItem* node = Node(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return RowText(*node);
    case NodeRole:
        // NodeRole hands out the node pointer as a void* so that views and delegates can reach the
        // directory node.
        return QVariant::fromValue(static_cast<void*>(const_cast<TreeCtrlItem*>(node)));
    default:
        return {};
    }
}

Qt::ItemFlags CDirectoryTreeModel::flags(const QModelIndex& index) const
{
    const TreeCtrlItem* node = Node(index);
    // The invisible root accepts drops, so a drop onto the empty space below the rows is allowed.
    if (!node)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Only users can be dragged, and users never expand.
    if (node->isUser)
        flags |= Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    return flags;
}

QStringList CDirectoryTreeModel::mimeTypes() const
{
    return {QString::fromLatin1(kColleagueMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* CDirectoryTreeModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList keys;
    // Only users go in, each key once, in the order of the indexes.
    for (const QModelIndex& index : indexes) {
        const TreeCtrlItem* node = Node(index);
        if (node && node->isUser && !keys.contains(node->KEY))
            keys << node->KEY;
    }
    // With no user among the indexes no mime data is made, and the view then starts no drag.
    if (keys.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kColleagueMimeType), keys.join(QLatin1Char('\n')).toUtf8());
    return mime;
}

Qt::DropActions CDirectoryTreeModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions CDirectoryTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// ---------------------------------------------------------------- the directory's calls

void CDirectoryTreeModel::aboutToReset()
{
    // Cached lists are dropped as soon as the reset begins, so nothing between here and reset()
    // can hand out rows for nodes the directory is replacing.
    beginResetModel();
    m_rows.clear();
}

void CDirectoryTreeModel::reset()
{
    // Prepare runs only after the directory has rebuilt, because its sets hold node pointers.
    Prepare();
    endResetModel();
}

void CDirectoryTreeModel::rowsInserted(TreeCtrlItem* parent, int first, int last)
{
    const QList<TreeCtrlItem*>& children = parent ? parent->children : m_dir.TopLevel();
    // Each new child is marked against the filter before Reveal, so a matching user and its
    // departments show at once; indices beyond the current list are skipped.
    for (int i = first; i <= last && i < children.size(); ++i) {
        TreeCtrlItem* node = children[i];
        if (Filtering())
            MarkMatches(node);
        Reveal(node);
    }
}

void CDirectoryTreeModel::rowsAboutToBeRemoved(TreeCtrlItem* parent, int first, int last)
{
    // Called before the directory removes the nodes, so they are still in its list and PosOf can
    // find their rows; last is clamped to the end of the list.
    const QList<TreeCtrlItem*>& children = parent ? parent->children : m_dir.TopLevel();
    // From the last so the rows above keep their numbers.
    for (int i = std::min(last, int(children.size()) - 1); i >= first; --i)
        Hide(children[i]);
}

void CDirectoryTreeModel::nodeChanged(TreeCtrlItem* node)
{
    if (node->isUser && m_bOnlineView) {
        // Leaving STATUS 8 ends the grace period: if the user later goes back to 8, Visible hides
        // it.
        if (node->STATUS != 8)
            m_keptPcOff.remove(node);
        // Compares the wanted state with whether the node has a row now, and inserts or removes a
        // row only when they differ.
        const bool shown = PosOf(node) >= 0;
        if (Visible(*node) && !shown)
            Reveal(node);
        else if (!Visible(*node) && shown)
            Hide(node);
    }
    // Repaints only when the node has a row; a node that was just hidden has none.
    const QModelIndex index = Index(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

} // namespace DLG_UI
