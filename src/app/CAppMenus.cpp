#include "CAppMenus.h"

#include "CMainData.h"

#include <QSet>

namespace AppCommand {

int StatusOf(int command)
{
    static const int codes[] = {1, 3, 4, 5, 6, 7};
    return command >= StatusOnline && command <= StatusOut ? codes[command - StatusOnline] : 0;
}

} // namespace AppCommand

using namespace AppCommand;

SMenuEntry CAppMenus::Entry(int id, const QString& key, const QString& suffix) const
{
    SMenuEntry entry;
    entry.id = id;
    entry.text = m_data.Text(key) + suffix;
    return entry;
}

SMenuEntry CAppMenus::Submenu(const QString& key, QList<SMenuEntry> children) const
{
    SMenuEntry entry;
    entry.text = m_data.Text(key);
    entry.children = std::move(children);
    return entry;
}

QList<SMenuEntry> CAppMenus::StatusEntries() const
{
    static const char* const keys[] = {"STATUS_ONLINE", "STATUS_BUSY",  "STATUS_MEETING",
                                       "STATUS_LUNCH",  "STATUS_PHONE", "STATUS_OUT"};
    QList<SMenuEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries << Entry(StatusOnline + i, QString::fromLatin1(keys[i]));
    return entries;
}

SMenuEntry CAppMenus::WebDiskEntry() const
{
    return Entry(WebDisk, m_data.m_server.m_nValmere == 1 ? QStringLiteral("MAINMENU_WEBHARD")
                                                          : QStringLiteral("MAINMENU_WEBDISK"));
}

void CAppMenus::GreyWithoutSession(QList<SMenuEntry>& menu, bool loggedIn)
{
    for (SMenuEntry& entry : menu) {
        if (entry.id == WebDisk || entry.id == Encryption || entry.id == Lock || entry.id == Logout)
            entry.enabled = loggedIn;
        GreyWithoutSession(entry.children, loggedIn);
    }
}

QList<SMenuEntry> CAppMenus::TrayMenu(bool locked, bool loggedIn) const
{
    QList<SMenuEntry> menu;
    if (locked) {
        menu << Entry(Unlock, QStringLiteral("TRYMENU_LOCKFREE"))
             << Entry(Exit, QStringLiteral("MAINMENU_CLOSE"));
        return menu;
    }
    const CServerInfo& server = m_data.m_server;
    if (!server.m_trayMenu.isEmpty()) {
        for (const QString& item : server.m_trayMenu) {
            if (item == u"postit")
                menu << Entry(Postit, QStringLiteral("MAINMENU_POSTIT"));
            else if (item == u"history")
                menu << Submenu(QStringLiteral("MAINMENU_TODOLOG"),
                                {Entry(TrayChatLog, QStringLiteral("MAINEMNU_CHATLOG")),
                                 Entry(MemoHistory, QStringLiteral("MAINMENU_MEMOHISTORY")),
                                 Entry(TodoShow, QStringLiteral("TRYMENU_TODOSHOW"))});
            else if (item == u"lock")
                menu << Entry(Lock, QStringLiteral("MAINMENU_LOCK"));
            else if (item == u"option")
                menu << Entry(Settings, QStringLiteral("MAINMENU_CONFIG"));
            else if (item == u"statusmode")
                menu << Submenu(QStringLiteral("MAINMENU_MODE"), StatusEntries());
            else if (item == u"logoff")
                menu << Entry(Logout, QStringLiteral("MAINMENU_LOGOUT"));
            else if (item == u"messengerend")
                menu << Entry(Exit, QStringLiteral("MAINMENU_CLOSE"));
            else if (item == u"sp")
                menu << SMenuEntry::Separator();
        }
    } else {
        if (server.m_nWebDisk == 1)
            menu << WebDiskEntry();
        if (server.m_nPostit == 1)
            menu << Entry(Postit, QStringLiteral("MAINMENU_POSTIT"));
        menu << SMenuEntry::Separator() << Entry(Lock, QStringLiteral("MAINMENU_LOCK"))
             << Entry(Settings, QStringLiteral("MAINMENU_CONFIG")) << SMenuEntry::Separator()
             << Entry(Logout, QStringLiteral("MAINMENU_LOGOUT"))
             << Entry(Exit, QStringLiteral("MAINMENU_CLOSE"));
    }
    GreyWithoutSession(menu, loggedIn);
    return menu;
}

bool CAppMenus::AppendMainItem(QList<SMenuEntry>& menu, const QString& item) const
{
    static const struct
    {
        const char* item;
        int id;
        const char* key;
    } kItems[] = {
        {"login", Login, "MAINMENU_LOGIN"},
        {"logoff", Logout, "MAINMENU_LOGOUT"},
        {"punchout", PunchOut, "MAINMENU_PUNCHOUT"},
        {"chatlog", ChatLog, "MAINEMNU_CHATLOG"},
        {"receivefile", ReceivedFiles, "MAINMENU_RECEIVEFILE"},
        {"lock", Lock, "MAINMENU_LOCK"},
        {"messengerend", Exit, "MAINMENU_CLOSE"},
        {"todolist", TodoList, "MAINMENU_TODOLIST"},
        {"memolist", MemoList, "MAINMENU_MEMOLIST"},
        {"memohistory", MemoHistory, "MAINMENU_MEMOHISTORY"},
        {"groupware", Groupware, "MAINMENU_DOCWORK"},
        {"postit", Postit, "MAINMENU_POSTIT"},
        {"usersearch", UserSearch, "MAINMENU_USERSEARCH"},
        {"groupwareviewer", GroupwareViewer, "MAINMENU_GROUPWAREDOCVIEW"},
        {"option", Settings, "MAINMENU_CONFIG"},
    };
    if (item == u"sp") {
        menu << SMenuEntry::Separator();
        return true;
    }
    if (item == u"statusmode") {
        menu << Submenu(QStringLiteral("MAINMENU_MODE"), StatusEntries());
        return true;
    }
    if (item == u"clouddisk") {
        menu << WebDiskEntry();
        return true;
    }
    if (item == u"groupwareproxy") {
        SMenuEntry entry;
        entry.id = GroupwareProxy;
        entry.text = QStringLiteral("Pallade Proxy(&P)");
        menu << entry;
        return true;
    }
    if (item == u"guest") {
        menu << Entry(Guest, QStringLiteral("MAINNEU_GUEST"), QStringLiteral("(&S)"));
        return true;
    }
    for (const auto& known : kItems) {
        if (item == QLatin1String(known.item)) {
            menu << Entry(known.id, QString::fromLatin1(known.key));
            return true;
        }
    }
    return false;
}

QList<SMenuEntry> CAppMenus::MainMenu(bool loggedIn) const
{
    const CServerInfo& server = m_data.m_server;
    const std::pair<const char*, const QStringList*> groups[] = {
        {"MAINMENU_FILE", &server.m_mainMenuFile},
        {"MAINMENU_MOVE", &server.m_mainMenuActions},
        {"MAINMENU_TOOL", &server.m_mainMenuTool},
    };
    QList<SMenuEntry> menu;
    for (const auto& [key, items] : groups) {
        QList<SMenuEntry> children;
        for (const QString& item : *items)
            AppendMainItem(children, item);
        if (!children.isEmpty())
            menu << Submenu(QString::fromLatin1(key), std::move(children));
    }
    menu << Submenu(QStringLiteral("MAINMENU_HELP"), {Entry(Help, QStringLiteral("MAINMENU_HELP")),
                                                      Entry(Info, QStringLiteral("MAINMENU_INFO"))});
    GreyWithoutSession(menu, loggedIn);
    return menu;
}

namespace {
void CollectIds(const QList<SMenuEntry>& menu, QSet<int>& ids)
{
    for (const SMenuEntry& entry : menu) {
        if (entry.id != 0)
            ids.insert(entry.id);
        CollectIds(entry.children, ids);
    }
}
} // namespace

QList<SMenuEntry> CAppMenus::PaneMenu(bool loggedIn) const
{
    QList<SMenuEntry> menu = MainMenu(loggedIn);
    QSet<int> ids;
    CollectIds(menu, ids);
    QList<SMenuEntry> missing;
    for (const SMenuEntry& entry : TrayMenu(false, loggedIn)) {
        if (entry.separator)
            continue;
        QSet<int> entryIds;
        CollectIds({entry}, entryIds);
        if (!entryIds.intersects(ids)) {
            missing << entry;
            ids.unite(entryIds);
        }
    }
    if (!missing.isEmpty())
        menu << SMenuEntry::Separator() << missing;
    return menu;
}
