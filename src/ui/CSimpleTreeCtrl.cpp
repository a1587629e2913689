/*
 * Shows one side of the directory as a tree through its own CDirectoryTreeModel, draws rows with a
 * private delegate, and turns mouse, key and drop input into signals that carry the affected
 * TreeCtrlItem. Which departments are open is kept in a CTreeExpandFile. Restore and
 * ApplyExpansion open what it records whenever the model resets or rows arrive. OnExpandedChanged
 * writes back only what the user opens or closes while no filter is set. A first run without a
 * saved file opens the top departments and the user's own placement. Selection is handled here
 * rather than by the base class: single click, Ctrl toggle, Shift range from an anchor, and a band
 * drawn over empty space.
 */
#include "CSimpleTreeCtrl.h"

#include "app/CMainData.h"
#include "directory/CDirectory.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace DLG_UI {

namespace {

// Cuts a text too long for the row after its last whole word that fits, so a name or
// a title is never shown half.
QString ElideAtWordEnd(const QFontMetrics& metrics, const QString& text, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    // Tries word ends from the last space backwards. For a too-wide "Sales Team North" it tries
    // "Sales Team…" and then "Sales…". The loop stops at a space at index 0 or when no space is
    // left.
    for (qsizetype end = text.lastIndexOf(QLatin1Char(' ')); end > 0;
         end = text.lastIndexOf(QLatin1Char(' '), end - 1)) {
        const QString candidate = text.left(end).trimmed() + ellipsis;
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    // When there is no space, or even the first word does not fit with the ellipsis, the text is
    // cut at a character, as Qt elides.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// Draws a row as the chart shows it: status or folder icon left of the label origin,
// the leave mark further left, the text in one line to the right edge. The row's
// background is the view's (drawRow).
class CTreeItemDelegate : public QStyledItemDelegate
{
public:
    CTreeItemDelegate(const CMainData& data, QTreeView* view)
        : QStyledItemDelegate(view), m_data(data), m_pView(view)
    {
        // One font serves both paint and sizeHint, so measured and drawn widths agree.
        m_font = QFont(QStringLiteral("Verdana"));
        m_font.setPointSize(8);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The model hands the node out as a void pointer under NodeRole; a row without one draws
        // nothing.
        const auto* node =
            static_cast<const TreeCtrlItem*>(index.data(CDirectoryTreeModel::NodeRole).value<void*>());
        if (!node)
            return;
        painter->save();
        // Icons are placed relative to origin and can lie left of option.rect. The holiday mark at
        // origin - 50 sits 18 pixels left of the item, in the indentation.
        const int origin = option.rect.left() + CSimpleTreeCtrl::kLabelOffset;
        const int top = option.rect.top();
        QColor textColour;
        if (node->isUser) {
            // Any non-zero timecardState draws the holiday mark.
            if (node->timecardState != 0)
                Draw(painter, QRect(origin - 50, top + 4, 16, 16), QStringLiteral("holiday_s.png"));
            const QRect icon(origin - 32, top + 4, 22, 19);
            const QString status = CSimpleTreeCtrl::StatusImage(*node);
            if (!status.isEmpty())
                Draw(painter, icon, status);
            // The mobile image goes into the same rectangle after the status image, so it is drawn
            // over it.
            if (node->mobileLoginType == u"4")
                Draw(painter, icon, QStringLiteral("MOBILE_S.png"));
            textColour = QColor(0, 0, 0);
        } else {
            // Favourites, user-folder or plain folder image, open or closed, as DepartmentImage
            // picks it.
            Draw(painter, QRect(origin - 32, top + 4, 22, 15), CSimpleTreeCtrl::DepartmentImage(*node));
            // Department names in the same black as people: grey read as disabled.
            textColour = QColor(0, 0, 0);
        }
        const int right = m_pView->viewport()->width();
        // The text box starts at origin - 10, 22 pixels into the item, and reaches the viewport's
        // right edge rather than the item's. Its width is clamped at zero.
        const QRect text(origin - 10, top, std::max(0, right - (origin - 10)), option.rect.height());
        painter->setFont(m_font);
        painter->setPen(textColour);
        const QFontMetrics metrics(m_font);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          ElideAtWordEnd(metrics, index.data().toString(), text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const QFontMetrics metrics(m_font);
        // The width is the text start (kLabelOffset - 10 = 22) plus the full, unelided text width;
        // the height is the fixed row height.
        return {CSimpleTreeCtrl::kLabelOffset - 10 + metrics.horizontalAdvance(index.data().toString()),
                CSimpleTreeCtrl::kRowHeight};
    }

private:
    void Draw(QPainter* painter, const QRect& rect, const QString& name) const
    {
        // Pixmaps are cached by file name, null ones included, so a missing image is looked up
        // only once. The cache is mutable because painting is const.
        auto it = m_images.find(name);
        if (it == m_images.end())
            it = m_images.insert(name, QPixmap(m_data.ImagePath(CImageFolders::Status, name)));
        if (!it->isNull())
            painter->drawPixmap(rect, *it);
    }

    const CMainData& m_data;
    QTreeView* m_pView;
    QFont m_font;
    mutable QHash<QString, QPixmap> m_images;
};

} // namespace

CSimpleTreeCtrl::CSimpleTreeCtrl(CMainData& data, CDirectoryTreeModel::ESide side, const QString& expandFile,
                                 QWidget* parent)
    : QTreeView(parent), m_data(data), m_strExpandFile(expandFile)
{
    // A failed Load marks a first run, after which Restore opens the tree around the user's own
    // entry.
    m_bFirstRun = !m_expand.Load(expandFile);
    m_pModel = new CDirectoryTreeModel(data.m_directory, data.m_setting, side, this);
    setModel(m_pModel);
    setItemDelegate(new CTreeItemDelegate(data, this));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    setIndentation(20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false); // double clicks are handled below
    setDragEnabled(false);          // drags start in mouseMoveEvent
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setFrameShape(QFrame::NoFrame);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, QColor::fromRgb(kSelectedBackground));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(palette);

    // A press held for one second on a department expands it. mousePressEvent starts the timer,
    // and a drag or the release stops it. m_bLeftDown confirms that the button is still down when
    // the timer fires.
    m_expandTimer.setSingleShot(true);
    m_expandTimer.setInterval(1000);
    connect(&m_expandTimer, &QTimer::timeout, this, [this] {
        // A press held on a department opens it.
        if (m_bLeftDown && currentIndex().isValid())
            expand(currentIndex());
    });
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { OnExpandedChanged(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { OnExpandedChanged(index, false); });
    // Every reset of the model reapplies the saved expansion.
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &CSimpleTreeCtrl::Restore);
    // For rows added later, the parent opens if it should, and each inserted department that
    // should be open is opened. Opening continues downwards through OnExpandedChanged.
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                const TreeCtrlItem* node = m_pModel->Node(parent);
                if (node && !isExpanded(parent) && ShouldExpand(*node))
                    expand(parent);
                for (int row = first; row <= last; ++row) {
                    const QModelIndex index = m_pModel->index(row, 0, parent);
                    const TreeCtrlItem* child = m_pModel->Node(index);
                    if (child && !child->isUser && ShouldExpand(*child))
                        expand(index);
                }
            });
    // Applies the state to the rows the model already holds.
    Restore();
}

void CSimpleTreeCtrl::Restore()
{
    // The anchor is dropped because the row it pointed to may be gone after a reset.
    m_anchor = QPersistentModelIndex();
    // The first-run layout waits for an unfiltered, non-empty tree; until then the normal path
    // runs.
    if (m_bFirstRun && m_pModel->Filter().isEmpty() && m_pModel->rowCount() > 0) {
        OpenAroundOwnUser();
        return;
    }
    // Departments nobody opens still keep what the file said, for the next save.
    for (const auto& department : m_data.m_directory.Departments()) {
        // Only departments whose topmost ancestor lies on this view's side are updated.
        const TreeCtrlItem* top = department.get();
        while (top->parent)
            top = top->parent;
        if (m_pModel->OnSide(*top))
            department->expanded = ShouldExpand(*department);
    }
    // Starts at the invisible root; deeper levels open as their parents do.
    ApplyExpansion({});
}

// A new user sees the company's top level and his own colleagues, not one closed
// folder; what he opens or closes from then on is remembered as usual.
void CSimpleTreeCtrl::OpenAroundOwnUser()
{
    // Cleared first so the Restore call below takes the normal path instead of coming back here.
    m_bFirstRun = false;
    // Every top-level department is recorded as open.
    for (int row = 0; row < m_pModel->rowCount(); ++row)
        if (const TreeCtrlItem* top = m_pModel->Node(m_pModel->index(row, 0)); top && !top->isUser)
            m_expand.SetExpanded(top->KEY, true);
    QModelIndex own;
    const QString ownKey = m_data.m_session.OwnKey();
    if (!ownKey.isEmpty()) {
        QList<TreeCtrlItem*> placements;
        // A user can be placed under several departments; the first placement this model can show
        // is used.
        m_data.m_directory.CollectPlacements(ownKey, placements);
        for (const TreeCtrlItem* placement : std::as_const(placements)) {
            own = m_pModel->IndexOf(placement);
            if (own.isValid())
                break;
        }
        // Every ancestor of that placement is recorded as open, so the path down to it shows.
        for (const TreeCtrlItem* up = own.isValid() ? m_pModel->Node(own)->parent : nullptr; up;
             up = up->parent)
            m_expand.SetExpanded(up->KEY, true);
    }
    // Restore now expands every recorded department.
    Restore();
    if (own.isValid()) {
        scrollTo(own, QAbstractItemView::PositionAtCenter);
        // The caret moves to the user without selecting the row.
        selectionModel()->setCurrentIndex(own, QItemSelectionModel::NoUpdate);
        // Centred again once the view has its final size on the screen.
        QTimer::singleShot(0, this, [this, row = QPersistentModelIndex(own)] {
            if (row.isValid())
                scrollTo(row, QAbstractItemView::PositionAtCenter);
        });
    }
    // Emitted even when the own user was not found, because the top-level records changed anyway.
    emit expansionChanged();
}

QString CSimpleTreeCtrl::StatusImage(const TreeCtrlItem& node)
{
    return StatusImage(node.STATUS, node.pcLoginType);
}

QString CSimpleTreeCtrl::StatusImage(int status, const QString& pcLoginType)
{
    // A user with an empty or "0" PC login type shows the logout image, whatever STATUS holds.
    if (pcLoginType.isEmpty() || pcLoginType == u"0")
        return QStringLiteral("LOGOUT_S.png");
    // Indexed by STATUS, so status 3 with a PC login gives BUSY_S.png. Anything outside 0 to 8
    // gives an empty name, and the delegate then draws no status image.
    static const char* const kImages[] = {"LOGOUT_S.png", "ONLINE_S.png",  "IDLE_S.png",
                                          "BUSY_S.png",   "MEETING_S.png", "MEAL_S.png",
                                          "PHONE_S.png",  "OUT_S.png",     "PCOFF_S.png"};
    if (status < 0 || status > 8)
        return {};
    return QString::fromLatin1(kImages[status]);
}
QString CSimpleTreeCtrl::DepartmentImage(const TreeCtrlItem& node)
{
    if (node.IsFavoritesRoot())
        return QStringLiteral("favorites.png");
    if (node.folderFlag == 1)
        return node.expanded ? QStringLiteral("userfolder-1.png") : QStringLiteral("userfolder-2.png");
    return node.expanded ? QStringLiteral("folder-1.png") : QStringLiteral("folder-2.png");
}

bool CSimpleTreeCtrl::ShouldExpand(const TreeCtrlItem& department) const
{
    // Users never expand. A department expands when it is the favourites root, when any filter is
    // set, or when the file records it as open.
    if (department.isUser)
        return false;
    // A search opens everything it shows.
    return department.IsFavoritesRoot() || !m_pModel->Filter().isEmpty() ||
           m_expand.IsExpanded(department.KEY);
}

void CSimpleTreeCtrl::ApplyExpansion(const QModelIndex& parent)
{
    // The flag is saved and restored rather than cleared, because expand below calls
    // OnExpandedChanged, which calls this again for the child. The outer call must still see true
    // when the inner one returns.
    const bool applying = m_bApplying;
    m_bApplying = true;
    const int rows = m_pModel->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_pModel->index(row, 0, parent);
        TreeCtrlItem* node = m_pModel->Node(index);
        if (!node || node->isUser)
            continue;
        // The flag is set even for rows that are already open, so DepartmentImage picks the
        // matching icon.
        node->expanded = ShouldExpand(*node);
        if (node->expanded && !isExpanded(index))
            expand(index); // opens the ones below through OnExpandedChanged
    }
    m_bApplying = applying;
}

void CSimpleTreeCtrl::OnExpandedChanged(const QModelIndex& index, bool expanded)
{
    TreeCtrlItem* node = m_pModel->Node(index);
    if (!node)
        return;
    // The node's flag follows the view, so its folder icon matches. The record changes only
    // outside ApplyExpansion and while no filter is set.
    node->expanded = expanded;
    // What the user opens or closes is remembered; what a search opens is not.
    if (!m_bApplying && m_pModel->Filter().isEmpty()) {
        m_expand.SetExpanded(node->KEY, expanded);
        emit expansionChanged();
    }
    // Opening a department opens the ones below it that should be open, one level per call.
    if (expanded)
        ApplyExpansion(index);
}

void CSimpleTreeCtrl::Rebuild(const QString& filter)
{
    // The selection is cleared before the filter changes, and the view returns to the top
    // afterwards.
    clearSelection();
    m_pModel->SetFilter(filter);
    scrollToTop();
}

bool CSimpleTreeCtrl::SaveExpand() const
{
    if (m_data.m_directory.Departments().empty())
        return false; // never loaded: the file keeps what it holds
    // Writes the records gathered from the directory.
    return m_expand.Save(m_strExpandFile, CTreeExpandFile::RecordsOf(m_data.m_directory));
}

QList<TreeCtrlItem*> CSimpleTreeCtrl::SelectedNodes() const
{
    QList<TreeCtrlItem*> nodes;
    // Rows without a node are left out.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (TreeCtrlItem* node = m_pModel->Node(index))
            nodes << node;
    return nodes;
}

QMimeData* CSimpleTreeCtrl::DragMimeData() const
{
    // Built by the model from the selected rows; when it returns null, mouseMoveEvent starts no
    // drag.
    return m_pModel->mimeData(selectionModel()->selectedRows());
}

// ---------------------------------------------------------------- selection

void CSimpleTreeCtrl::SelectOnly(const QModelIndex& index)
{
    // The row becomes current and the only selection, and it is the anchor for a later Shift
    // click.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_anchor = index;
}

void CSimpleTreeCtrl::SelectUsersBelow(const QModelIndex& department)
{
    // Recurses into every child that is not a user, so users at any depth are selected; the
    // departments themselves are not added.
    for (int row = 0; row < m_pModel->rowCount(department); ++row) {
        const QModelIndex child = m_pModel->index(row, 0, department);
        const TreeCtrlItem* node = m_pModel->Node(child);
        if (node && node->isUser)
            selectionModel()->select(child, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        else
            SelectUsersBelow(child);
    }
}

// The users between the anchor and the pressed row, as far as the tree is open.
void CSimpleTreeCtrl::SelectRange(const QModelIndex& to)
{
    // With no anchor the range is just the pressed row.
    QModelIndex from = m_anchor.isValid() ? QModelIndex(m_anchor) : to;
    // The direction comes from screen positions. The walk then follows indexBelow or indexAbove,
    // so only rows under open departments are visited.
    const bool down = visualRect(to).top() >= visualRect(from).top();
    QItemSelection range;
    for (QModelIndex index = from; index.isValid(); index = down ? indexBelow(index) : indexAbove(index)) {
        const TreeCtrlItem* node = m_pModel->Node(index);
        // Departments in between are skipped, but the starting row is kept even when it is a
        // department.
        if (node && (node->isUser || index == from))
            range.select(index, index);
        if (index == to)
            break;
    }
    // The range replaces the old selection, and the pressed row becomes current without changing
    // it.
    selectionModel()->select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selectionModel()->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
}

void CSimpleTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The press position and row are kept for the drag threshold and for nodeClicked on release.
    m_pressPos = pos;
    m_pressed = index;
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        // A right click selects the row only when Ctrl is up and at most one row is selected, so a
        // menu over a multiple selection keeps all of it.
        if (index.isValid() && !(modifiers & Qt::ControlModifier) &&
            selectionModel()->selectedRows().size() < 2)
            SelectOnly(index);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_bLeftDown = true;
    if (!index.isValid()) {
        // Outside every row: a band selection starts here.
        m_bBand = true;
        m_band = QRect(pos, pos);
        viewport()->update();
        return;
    }
    const TreeCtrlItem* node = m_pModel->Node(index);
    const QRect item = visualRect(index);
    // A department clicked left of its visual rectangle, where the branch indicator sits, toggles
    // open or closed without changing the selection.
    if (!node->isUser && pos.x() < item.left()) {
        // The expand button.
        setExpanded(index, !isExpanded(index));
        return;
    }
    QItemSelectionModel* selection = selectionModel();
    if (modifiers & Qt::ControlModifier) {
        const bool any = selection->hasSelection();
        if (!node->isUser && !any)
            return; // a department alone is nothing to add to
        const bool wasSelected = selection->isSelected(index);
        selection->select(index, (wasSelected ? QItemSelectionModel::Deselect : QItemSelectionModel::Select) |
                                     QItemSelectionModel::Rows);
        // Selecting a department adds every user below it; deselecting it leaves those users
        // selected.
        if (!node->isUser && !wasSelected)
            SelectUsersBelow(index);
        // Only the first row of a new selection sets the anchor.
        if (!any)
            m_anchor = index;
        // A row toggled out loses the caret.
        selection->setCurrentIndex(wasSelected ? QModelIndex() : index, QItemSelectionModel::NoUpdate);
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        SelectRange(index);
        return;
    }
    SelectOnly(index);
    // A plain press on a department starts the hold-to-open timer.
    if (!node->isUser)
        m_expandTimer.start();
}

void CSimpleTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // While a band is being drawn, the mouse only moves its corner.
    if (m_bBand) {
        m_band.setBottomRight(pos);
        viewport()->update();
        return;
    }
    // A drag starts only with the left button held on a pressed row, after a move of at least the
    // platform's drag distance.
    if (!(event->buttons() & Qt::LeftButton) || !m_pressed.isValid() ||
        (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Stopped so that a drag held over a department does not open it.
    m_expandTimer.stop();
    m_bLeftDown = false;
    QMimeData* mime = DragMimeData();
    if (!mime)
        return;
    // Cleared so the release after the drag emits no nodeClicked.
    m_pressed = QPersistentModelIndex();
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

void CSimpleTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    m_expandTimer.stop();
    m_bLeftDown = false;
    if (m_bBand) {
        m_band.setBottomRight(event->position().toPoint());
        FinishBand();
        return;
    }
    // nodeClicked needs the release on the same row as the press, so a finished drag or a band
    // emits nothing.
    if (event->button() == Qt::LeftButton && m_pressed.isValid() &&
        m_pressed == indexAt(event->position().toPoint()))
        emit nodeClicked(m_pModel->Node(m_pressed));
    m_pressed = QPersistentModelIndex();
}

// The rows the band touches become the selection.
void CSimpleTreeCtrl::FinishBand()
{
    m_bBand = false;
    const QRect band = m_band.normalized();
    QItemSelection touched;
    // Walks down from the row at the band's top-left corner, with the top clamped to 0, until a
    // row starts below the band.
    for (QModelIndex index = indexAt(QPoint(band.left(), std::max(0, band.top()))); index.isValid();
         index = indexBelow(index)) {
        const QRect rect = visualRect(index);
        if (rect.top() > band.bottom())
            break;
        // Any vertical overlap counts, even when the band misses the row horizontally.
        if (rect.intersects(band) || (rect.bottom() >= band.top() && rect.top() <= band.bottom()))
            touched.select(index, index);
    }
    if (!indexAt(QPoint(band.left(), std::max(0, band.top()))).isValid()) {
        // The band began below the rows: walk up from its lower edge instead.
        for (QModelIndex index = indexAt(QPoint(band.left(), band.bottom())); index.isValid();
             index = indexAbove(index)) {
            if (visualRect(index).bottom() < band.top())
                break;
            touched.select(index, index);
        }
    }
    selectionModel()->select(touched, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The first touched row becomes the anchor; an empty band leaves none.
    m_anchor = touched.isEmpty() ? QPersistentModelIndex() : touched.first().topLeft();
    viewport()->update();
}

void CSimpleTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    TreeCtrlItem* node = m_pModel->Node(index);
    // Double clicks below the rows, or with buttons other than the left one, are ignored.
    if (!node || event->button() != Qt::LeftButton)
        return;
    if (node->isUser)
        emit userDoubleClicked(node);
    else
        setExpanded(index, !isExpanded(index));
}

void CSimpleTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so that keypad Enter counts as Enter with no modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // Enter does what a double click does: a person's chat, a department opens or closes.
        const QModelIndex index = currentIndex();
        if (TreeCtrlItem* node = m_pModel->Node(index)) {
            if (node->isUser)
                emit userDoubleClicked(node);
            else
                setExpanded(index, !isExpanded(index));
        }
        event->accept();
        return;
    }
    // Up or Down without Ctrl drops the selection before the base class moves the current row.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
        !(event->modifiers() & Qt::ControlModifier))
        clearSelection();
    QTreeView::keyPressEvent(event);
}

void CSimpleTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // The node is null below the rows.
    emit contextMenuRequested(m_pModel->Node(indexAt(event->pos())), event->globalPos());
}

// ---------------------------------------------------------------- drag and drop

// Colleagues from a tree view, or files; never plain text or anything else.
bool CSimpleTreeCtrl::AcceptsDrop(const QMimeData* mime)
{
    if (!mime)
        return false;
    // With URLs, one local file among them is enough; dropEvent then passes on only the local
    // ones.
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
    }
    return mime->hasFormat(QString::fromLatin1(CDirectoryTreeModel::kColleagueMimeType)) &&
           !mime->hasText() && !mime->hasHtml() && !mime->hasImage();
}

void CSimpleTreeCtrl::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptsDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CSimpleTreeCtrl::dragMoveEvent(QDragMoveEvent* event)
{
    if (!AcceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    // Near an edge the rows move under the cursor.
    const QPoint pos = event->position().toPoint();
    const QRect area = viewport()->rect();
    // Each move event within kScrollMargin (10) pixels of an edge scrolls one step.
    if (pos.y() < kScrollMargin)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.y() > area.height() - kScrollMargin)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (pos.x() < kScrollMargin)
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.x() > area.width() - kScrollMargin)
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    event->acceptProposedAction();
}

void CSimpleTreeCtrl::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!AcceptsDrop(mime)) {
        event->ignore();
        return;
    }
    // The target is null when the drop lands below the rows.
    TreeCtrlItem* target = m_pModel->Node(indexAt(event->position().toPoint()));
    if (mime->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        emit filesDropped(target, paths);
    } else {
        // Colleague keys arrive as UTF-8, one per line; empty lines are dropped.
        const QString keys =
            QString::fromUtf8(mime->data(QString::fromLatin1(CDirectoryTreeModel::kColleagueMimeType)));
        emit colleaguesDropped(target, keys.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    }
    // Reported as a copy, whatever action was proposed.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ---------------------------------------------------------------- drawing

void CSimpleTreeCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // The whole width, not only the item's part of it.
    const bool selected = selectionModel()->isSelected(index);
    // Selected rows use the fixed grey, other rows the palette base, or the button colour while
    // the view is disabled.
    const QColor background = selected      ? QColor::fromRgb(kSelectedBackground)
                              : isEnabled() ? palette().color(QPalette::Base)
                                            : palette().color(QPalette::Button);
    // Filled from x 0 across the viewport, so the indentation is covered too.
    painter->fillRect(QRect(0, option.rect.top(), viewport()->width(), option.rect.height()), background);
    QTreeView::drawRow(painter, option, index);
}

void CSimpleTreeCtrl::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!m_bBand)
        return;
    // Drawn after the rows so the band lies on top: an outline in the highlight colour, filled
    // with the same colour at alpha 70 of 255.
    QPainter painter(viewport());
    QColor colour = QApplication::palette().color(QPalette::Highlight);
    painter.setPen(colour);
    colour.setAlpha(70);
    painter.setBrush(colour);
    painter.drawRect(m_band.normalized());
}

} // namespace DLG_UI
