#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace SRV {

// 0 errors, 1 refusals and connections (default), 2 every operation, 3 every message text.
int LogLevel();
void SetLogLevel(int level);

// One line on the server's logging category when `level` is enabled; refusals use
// level 1 so tests and operators see them by default.
void Log(int level, const QString& text);

// Also hands every line written to an observer (tests); an empty function removes it.
void SetLogObserver(std::function<void(const QString&)> observer);

} // namespace SRV
