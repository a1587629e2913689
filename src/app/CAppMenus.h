#pragma once

#include "SMenuEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

class CMainData;

// Command ids of the tray menu and the main menu.
namespace AppCommand {
enum : int
{
    Login = 32839,
    Logout = 32840,
    PunchOut = 32841,
    ChatLog = 32842,
    ReceivedFiles = 32844,
    Lock = 32845,
    Exit = 32846,
    Groupware = 32848,
    WebDisk = 32849,
    Postit = 32850,
    Encryption = 32851,
    UserSearch = 32852,
    GroupwareViewer = 32853,
    GroupwareProxy = 32854,
    Settings = 32856,
    Guest = 32857,
    Unlock = 32879,
    StatusOnline = 32880, // to StatusOut = 32885: the six statuses a user can choose
    StatusOut = 32885,
    TodoList = 32890,
    MemoList = 32891,
    Help = 32893,
    Info = 32894,
    OwnInfo = 32896,
    TrayChatLog = 41147,
    MemoHistory = 41148,
    TodoShow = 41149,
};
// The presence code a status command sets (1, 3, 4, 5, 6, 7); 0 for other commands.
int StatusOf(int command);
} // namespace AppCommand

// The tray menu and the main menu as data, laid out from the server description's
// menu lists. Built anew each time a menu is shown; nothing here runs a command.
class CAppMenus
{
public:
    explicit CAppMenus(const CMainData& data) : m_data(data) {}

    // The tray menu. Locked: only unlock and exit. Otherwise the server's tray list in
    // its order, or the default menu when the list is empty; the entries that need a
    // session are greyed while signed out.
    QList<SMenuEntry> TrayMenu(bool locked, bool loggedIn) const;
    // The main menu: File, Go, Tools (from the server's lists; a group without items is
    // left out) and Help, each a submenu.
    QList<SMenuEntry> MainMenu(bool loggedIn) const;
    // The main pane's own menu: the main menu, then every entry of the tray menu it does
    // not have yet, so that nothing depends on the desktop having a tray.
    QList<SMenuEntry> PaneMenu(bool loggedIn) const;

private:
    SMenuEntry Entry(int id, const QString& key, const QString& suffix = {}) const;
    SMenuEntry Submenu(const QString& key, QList<SMenuEntry> children) const;
    QList<SMenuEntry> StatusEntries() const;
    SMenuEntry WebDiskEntry() const;
    // One item of a main-menu list; false for a name that gives no entry.
    bool AppendMainItem(QList<SMenuEntry>& menu, const QString& item) const;
    static void GreyWithoutSession(QList<SMenuEntry>& menu, bool loggedIn);

    const CMainData& m_data;
};
