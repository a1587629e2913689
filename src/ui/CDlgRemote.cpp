/*
 * Builds the always-on-top panel whose one button, close box and Escape all emit endRequested
 * rather than closing it.
 */
#include "CDlgRemote.h"

#include "app/CMainData.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

CDlgRemote::CDlgRemote(const CMainData& data, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("remotePanel"));
    setWindowTitle(data.Text(QStringLiteral("MAINMENU_REMOTE")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    m_pClose = new QPushButton(data.Text(QStringLiteral("GUEST_CLOSE")), this);
    m_pClose->setObjectName(QStringLiteral("remoteClose"));
    m_pClose->setMinimumWidth(160);
    layout->addWidget(m_pClose);
    connect(m_pClose, &QPushButton::clicked, this, &CDlgRemote::endRequested);
}

void CDlgRemote::closeEvent(QCloseEvent* event)
{
    // The window's close box: the same as the button. The session hides the panel.
    event->ignore();
    // The dialog stays open here.
    emit endRequested();
}

void CDlgRemote::reject()
{
    // The base reject is not called, so Escape never closes the dialog on its own.
    emit endRequested();
}

} // namespace DLG_UI
