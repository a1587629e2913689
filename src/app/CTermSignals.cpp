/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal through a pipe: the handler writes the signal
 * number as one byte, a socket notifier on the read end wakes the event loop, and OnReadable emits
 * one terminationRequested per byte read. The pipe ends are file-scope globals, so a second
 * instance finds them open and installs nothing.
 */
#include "CTermSignals.h"

#include "resources/DiagLog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(kSignals)];

extern "C" void OnTermSignal(int signalNumber)
{
    // Only async-signal-safe calls here. A full pipe drops the byte: the loop has
    // enough of them to act already.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

CTermSignals::CTermSignals(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0) {
        DiagLog(QStringLiteral("termination signals are already watched"));
        return;
    }
    // Both ends are non-blocking, so the handler's write never stalls on a full pipe and the read
    // loop in OnReadable stops once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        DiagLog(QStringLiteral("termination signals not watched: no pipe (%1)").arg(errno));
        return;
    }
    m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CTermSignals::OnReadable);
    struct sigaction action = {};
    action.sa_handler = OnTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    m_bInstalled = true;
}

CTermSignals::~CTermSignals()
{
    if (!m_bInstalled)
        return;
    // The earlier handlers come back before the pipe is closed, so no handler of this class writes
    // to a closed descriptor.
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_pNotifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CTermSignals::OnReadable()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            DiagLog(QStringLiteral("signal %1: ending").arg(int(bytes[i])));
            emit terminationRequested(int(bytes[i]));
        }
}
