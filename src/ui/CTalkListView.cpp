/*
 * Shows the application's talk list in a QListView, using a CTalkListModel and a CTalkListDelegate
 * built from CMainData's talk list and images. The constructor sets single selection, no editing
 * and uniform row sizes. It also hooks the model's reset signals so the selected room's key
 * survives a refill of the rows. The context menu, a left double click, Ctrl+A, Ctrl+O and Enter
 * each resolve to the selected or clicked room's key and emit a signal; this class never acts on
 * the room itself.
 */
#include "CTalkListView.h"

#include "app/CMainData.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace DLG_UI {

CTalkListView::CTalkListView(CMainData& data, QWidget* parent)
    : QListView(parent), m_data(data), m_bRoomName(data.m_session.bSupportRoomName)
{
    // The model and the delegate take the view as parent, so they are destroyed with it.
    m_pModel = new CTalkListModel(data.m_talkList, this);
    m_pDelegate = new CTalkListDelegate(data.m_images, QStringLiteral("Verdana"), this);
    setModel(m_pModel);
    setItemDelegate(m_pDelegate);
    // With uniform sizes the view measures one row and uses that size for all of them.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The delegate fills every row; what lies below the last row is white like a row.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::white);
    setPalette(palette);

    // A room list or a new filter refills the rows: the room the user had selected
    // stays selected when it is still shown.
    connect(m_pModel, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_strKeptKey = CurrentRoomKey(); });
    connect(m_pModel, &QAbstractItemModel::modelReset, this, [this] {
        // Exchanging clears the kept key, so a later reset cannot restore a stale room.
        const QString key = std::exchange(m_strKeptKey, QString());
        if (!key.isEmpty() && SelectRoom(key))
            scrollTo(currentIndex());
    });
}

QString CTalkListView::CurrentRoomKey() const
{
    // Under single selection there is at most one selected index.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    const CListTalkBox::ITEM* entry = m_pModel->Entry(selected.first());
    return entry ? entry->ROOMKEY : QString();
}

bool CTalkListView::SelectRoom(const QString& roomKey)
{
    const QModelIndex index = m_pModel->IndexOf(roomKey);
    if (!index.isValid())
        return false;
    // The row becomes both the current index and the only selected one.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    return true;
}

void CTalkListView::SetFilter(const QString& text)
{
    // The view never changes its own rows; they follow from the list's observer calls to the
    // model.
    m_pModel->TalkList().SetFilter(text);
}

std::unique_ptr<QMenu> CTalkListView::CreateContextMenu(const QString& roomKey, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    const auto add = [&](ECommand command, const char* key, const char* mnemonic, const char* hint,
                         void (CTalkListView::*signal)(const QString&)) {
        // For a localized text "Leave", mnemonic "(&O)" and hint "Ctrl+O", the entry reads
        // "Leave(&O)\tCtrl+O"; the part after the tab is shown as the shortcut column.
        QString text = m_data.Text(QString::fromLatin1(key)) + QLatin1String(mnemonic);
        if (hint)
            text += QLatin1Char('\t') + QLatin1String(hint);
        QAction* action = menu->addAction(text);
        // The action data holds the command number the main pane's accelerators use.
        action->setData(int(command));
        // roomKey is captured by value, so the action reports the room the menu was made for even
        // if the selection changes while the menu is open.
        connect(action, &QAction::triggered, this, [this, signal, roomKey] { emit(this->*signal)(roomKey); });
    };
    // The rename entry appears only while room names are supported.
    if (m_bRoomName)
        add(kRename, "MAINMENU_NAMECHANGE", "(&N)", nullptr, &CTalkListView::renameRequested);
    add(kMarkAllRead, "MAINMENU_ALLREAD", "(&A)", "Ctrl+A", &CTalkListView::markAllReadRequested);
    add(kLeave, "MAINMENU_ROOMOUT", "(&O)", "Ctrl+O", &CTalkListView::leaveRequested);
    return menu;
}

void CTalkListView::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint globalPos = event->globalPos();
    // A keyboard request places the menu at the current row's centre; with no visible current row
    // it keeps the event's position.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key: at the selected row.
        const QRect rect = visualRect(currentIndex());
        if (rect.isValid())
            globalPos = viewport()->mapToGlobal(rect.center());
    } else {
        // A right click on a row selects that row first, so the menu is for it. A click below the
        // last row keeps the earlier selection.
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    const QString key = CurrentRoomKey();
    // Without a selected room no menu opens.
    if (key.isEmpty())
        return;
    // Without a parent: the view may go (logout) while the menu is open.
    const std::unique_ptr<QMenu> menu = CreateContextMenu(key);
    // exec blocks until the menu closes; the unique_ptr then deletes it.
    menu->exec(globalPos);
}

void CTalkListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base class runs first, so the double click still updates the selection as usual.
    QListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A double click below the last row finds no entry and emits nothing.
    if (const CListTalkBox::ITEM* entry = m_pModel->Entry(indexAt(event->position().toPoint())))
        emit openRequested(entry->ROOMKEY);
}

void CTalkListView::keyPressEvent(QKeyEvent* event)
{
    const QString key = CurrentRoomKey();
    // The keypad flag is removed, so the keypad's Enter counts as pressed with no modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!key.isEmpty()) {
        // The accelerators the menu shows, and Enter for the double click.
        if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_A) {
            emit markAllReadRequested(key);
            return;
        }
        if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_O) {
            emit leaveRequested(key);
            return;
        }
        if (modifiers == Qt::NoModifier &&
            (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            emit openRequested(key);
            return;
        }
    }
    // Any other key, and every key when no room is selected, goes to QListView's own navigation.
    QListView::keyPressEvent(event);
}

} // namespace DLG_UI
