#include "SrvLog.h"

#include <atomic>

Q_LOGGING_CATEGORY(lcDevServer, "orbelintalk.devserver")

namespace SRV {

namespace {
std::atomic<int> g_level{1};
std::function<void(const QString&)> g_observer;
} // namespace

void SetLogObserver(std::function<void(const QString&)> observer)
{
    g_observer = std::move(observer);
}

int LogLevel()
{
    return g_level.load();
}

void SetLogLevel(int level)
{
    g_level.store(qBound(0, level, 3));
}

void Log(int level, const QString& text)
{
    if (level > g_level.load())
        return;
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (g_observer)
        g_observer(line);
    if (level == 0)
        qCWarning(lcDevServer).noquote() << "[SERVER]" << line;
    else
        qCInfo(lcDevServer).noquote() << "[SERVER]" << line;
}

} // namespace SRV
