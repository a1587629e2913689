/*
 * Turns a tree of menu entries into Qt menus and actions. Separators, submenus (filled
 * recursively) and plain actions are built in list order, and each action's trigger calls run with
 * the entry's id.
 */
#include "MenuEntries.h"

#include <QMenu>

namespace DLG_UI {

void FillMenu(QMenu* menu, const QList<SMenuEntry>& entries, const std::function<void(int id)>& run)
{
    for (const SMenuEntry& entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        // An entry with children becomes a submenu only. Its id, shortcut, enabled and check flags
        // are not applied.
        if (!entry.children.isEmpty()) {
            QMenu* sub = menu->addMenu(entry.text);
            FillMenu(sub, entry.children, run);
            continue;
        }
        QString text = entry.text;
        if (!entry.shortcut.isEmpty())
            text += QLatin1Char('\t') + entry.shortcut;
        QAction* action = menu->addAction(text);
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        const int id = entry.id;
        // With menu as the context object, the connection goes away with the menu. The id is
        // copied so the lambda does not hold a reference to the entry.
        QObject::connect(action, &QAction::triggered, menu, [run, id] { run(id); });
    }
}

} // namespace DLG_UI
