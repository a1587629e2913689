/*
 * Shows the waiting visitors from a CGuestListModel in a read-only, single-selection list. Fill
 * replaces the rows and selects the first one. A double click, or Return or Enter caught by the
 * event filter, goes through Take, which emits takeRequested with that row's key. Refresh only
 * emits refreshRequested, and fetching the list is left to whoever listens.
 */
#include "CDlgGusetList.h"

#include "app/CMainData.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

// m_model is a member with the dialog as its parent, so it exists before the list view is given
// it.
CDlgGusetList::CDlgGusetList(const CMainData& data, QWidget* parent) : QDialog(parent), m_model(this)
{
    setWindowTitle(data.Text(QStringLiteral("GUEST_TITLE")));
    setObjectName(QStringLiteral("guestList"));
    setMinimumSize(260, 300);
    auto* layout = new QVBoxLayout(this);
    m_pList = new QListView(this);
    m_pList->setObjectName(QStringLiteral("guests"));
    m_pList->setModel(&m_model);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setUniformItemSizes(true);
    // A name is shown as it was typed, never read as markup or cut at a "|".
    m_pList->setTextElideMode(Qt::ElideRight);
    // The filter sees key presses before the list handles them.
    m_pList->installEventFilter(this);
    layout->addWidget(m_pList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pRefresh = new QPushButton(data.Text(QStringLiteral("GUEST_REFRESH")), this);
    m_pRefresh->setObjectName(QStringLiteral("guestRefresh"));
    buttons->addWidget(m_pRefresh);
    m_pClose = new QPushButton(data.Text(QStringLiteral("GUEST_CLOSE")), this);
    m_pClose->setObjectName(QStringLiteral("guestListClose"));
    buttons->addWidget(m_pClose);
    // Enter belongs to the list: no button takes it.
    for (QPushButton* button : {m_pRefresh, m_pClose})
        button->setAutoDefault(false);
    layout->addLayout(buttons);

    connect(m_pRefresh, &QPushButton::clicked, this, &CDlgGusetList::refreshRequested);
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pList, &QAbstractItemView::doubleClicked, this, &CDlgGusetList::Take);
}

void CDlgGusetList::Fill(const QList<COM_TXT::SGuestEntry>& guests)
{
    m_model.Fill(guests);
    // An empty list leaves no current row, so Enter then takes nobody.
    if (m_model.rowCount() > 0)
        m_pList->setCurrentIndex(m_model.index(0));
}

void CDlgGusetList::Take(const QModelIndex& index)
{
    // An invalid index is passed on as row -1, and nothing is emitted when the key comes back
    // empty.
    const QString key = m_model.KeyAt(index.isValid() ? index.row() : -1);
    if (!key.isEmpty())
        emit takeRequested(key);
}

bool CDlgGusetList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Take(m_pList->currentIndex());
            // The press is consumed, so Enter neither reaches the list nor presses a button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace DLG_UI
