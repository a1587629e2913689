#pragma once

#include <QList>
#include <QString>

// One entry of a menu, as data: the window that shows it turns it into a QMenu.
struct SMenuEntry
{
    int id = 0;
    QString text;
    QString shortcut; // shown right of the text
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool separator = false;
    QList<SMenuEntry> children; // a submenu when not empty

    static SMenuEntry Separator()
    {
        SMenuEntry entry;
        entry.separator = true;
        return entry;
    }
};
