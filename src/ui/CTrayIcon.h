#pragma once

#include "app/SMenuEntry.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class CMainData;
class CUnreadCounters;
class QMenu;
class QSystemTrayIcon;

namespace DLG_UI {

// The messenger in the panel's notification area: the program's mark with the own
// presence and the number of unread messages, a tooltip with the unread groupware
// items, and the tray menu, built anew each time it opens.
class CTrayIcon : public QObject
{
    Q_OBJECT
public:
    CTrayIcon(const CMainData& data, QObject* parent = nullptr);
    ~CTrayIcon() override;

    // Whether the desktop has a notification area to live in.
    static bool Available();
    // Puts the icon in the notification area.
    void Show();

    // The presence shown (0 signed out) and the unread messages counted on the icon.
    void SetStatus(int status);
    void SetUnread(int unread);
    // The groupware items the tooltip lists (null: none).
    void SetCounters(const CUnreadCounters* counters);
    // Where the tray menu's entries come from.
    void SetMenuSource(std::function<QList<SMenuEntry>()> source) { m_menuSource = std::move(source); }

    // The number on the icon: nothing for 0, up to "99", then "99+".
    static QString CountText(int unread);
    QIcon Picture() const;
    QString ToolTip() const;
    // The tray menu, filled as it would open now.
    QMenu* Menu();

signals:
    // Left click or double click on the icon.
    void activated();
    void commandChosen(int id);

private:
    void Refresh();

    const CMainData& m_data;
    QSystemTrayIcon* m_pIcon;
    QMenu* m_pMenu;
    std::function<QList<SMenuEntry>()> m_menuSource;
    const CUnreadCounters* m_pCounters = nullptr;
    int m_nStatus = 0;
    int m_nUnread = 0;
};

} // namespace DLG_UI
