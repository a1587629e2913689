#pragma once

#include "app/SMenuEntry.h"

#include <QList>

#include <functional>

class QMenu;

namespace DLG_UI {

// Fills menu with entries: submenus, separators, greyed and checked entries; choosing an
// entry runs run with its id.
void FillMenu(QMenu* menu, const QList<SMenuEntry>& entries, const std::function<void(int id)>& run);

} // namespace DLG_UI
