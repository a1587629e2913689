#include "CTrayIcon.h"

#include "CAppIcon.h"
#include "MenuEntries.h"
#include "app/CMainData.h"
#include "app/CUnreadCounters.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace DLG_UI {

namespace {
constexpr int kUnreadShownMax = 99;
} // namespace

CTrayIcon::CTrayIcon(const CMainData& data, QObject* parent)
    : QObject(parent), m_data(data), m_pIcon(new QSystemTrayIcon(this)), m_pMenu(new QMenu)
{
    m_pMenu->setObjectName(QStringLiteral("trayMenu"));
    // Built when it opens, so it shows the state of that moment (locked, signed out).
    connect(m_pMenu, &QMenu::aboutToShow, this, &CTrayIcon::Menu);
    m_pIcon->setContextMenu(m_pMenu);
    connect(m_pIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    Refresh();
}

CTrayIcon::~CTrayIcon()
{
    delete m_pMenu; // a menu has no parent object: the tray only borrows it
}

bool CTrayIcon::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::Show()
{
    m_pIcon->show();
}

void CTrayIcon::SetStatus(int status)
{
    if (status == m_nStatus)
        return;
    m_nStatus = status;
    Refresh();
}

void CTrayIcon::SetUnread(int unread)
{
    if (CountText(unread) == CountText(m_nUnread)) {
        m_nUnread = unread;
        return;
    }
    m_nUnread = unread;
    Refresh();
}

void CTrayIcon::SetCounters(const CUnreadCounters* counters)
{
    if (m_pCounters)
        disconnect(m_pCounters, nullptr, this, nullptr);
    m_pCounters = counters;
    if (m_pCounters)
        connect(m_pCounters, &CUnreadCounters::changed, this, [this] { m_pIcon->setToolTip(ToolTip()); });
    m_pIcon->setToolTip(ToolTip());
}

QString CTrayIcon::CountText(int unread)
{
    if (unread <= 0)
        return {};
    return unread > kUnreadShownMax ? QString::number(kUnreadShownMax) + QLatin1Char('+')
                                    : QString::number(unread);
}

QIcon CTrayIcon::Picture() const
{
    return CAppIcon::Tray(m_data.ImagePath(CImageFolders::LoginView, QStringLiteral("orbelintalk.svg")),
                          m_data.ImagePath(CImageFolders::Status, QString()), m_nStatus,
                          CountText(m_nUnread));
}

QString CTrayIcon::ToolTip() const
{
    QStringList lines{QStringLiteral("Messenger")};
    if (m_pCounters) {
        for (int counter = 1; counter <= CUnreadCounters::kCount; ++counter) {
            const int count = m_pCounters->Count(counter);
            if (count > 0 && CUnreadCounters::Enabled(counter, m_data.m_server))
                lines << m_data.Text(CUnreadCounters::NameKey(counter)) + QStringLiteral(": ") +
                             QString::number(count);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QMenu* CTrayIcon::Menu()
{
    m_pMenu->clear();
    if (m_menuSource)
        FillMenu(m_pMenu, m_menuSource(), [this](int id) { emit commandChosen(id); });
    return m_pMenu;
}

void CTrayIcon::Refresh()
{
    m_pIcon->setIcon(Picture());
    m_pIcon->setToolTip(ToolTip());
}

} // namespace DLG_UI
