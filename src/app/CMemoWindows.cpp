/*
 * Keeps the open memo windows as pointers it does not own, gives each new window a number no open
 * window holds, and hands each web key the server sends back to the window whose number the
 * request carried. Windows unregister before they go, because Route and CloseAll call into every
 * pointer still in the list.
 */
#include "CMemoWindows.h"

#include <algorithm>

int CMemoWindows::NextId()
{
    const auto taken = [this](int id) {
        return std::any_of(m_windows.begin(), m_windows.end(),
                           [id](const IMemoWindow* w) { return w->MemoWindowId() == id; });
    };
    do {
        // The number counts 1, 2, … up to 1000000 and then wraps to 1. The loop skips any number
        // an open window still holds, so after a wrap an old window's number is not given out
        // twice.
        m_nLastId = m_nLastId >= 1000000 ? 1 : m_nLastId + 1;
    } while (taken(m_nLastId));
    return m_nLastId;
}

void CMemoWindows::Register(IMemoWindow* window)
{
    // A null pointer and a second registration of the same window are both ignored, so each window
    // appears at most once.
    if (window && std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void CMemoWindows::Unregister(IMemoWindow* window)
{
    // Removing a window that was never registered leaves the list unchanged.
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
}

int CMemoWindows::Count(IMemoWindow::EKind kind) const
{
    return int(std::count_if(m_windows.begin(), m_windows.end(),
                             [kind](const IMemoWindow* w) { return w->MemoKind() == kind; }));
}

bool CMemoWindows::Route(int kind, const QString& key, const QString& parameter, const QString& parameter2)
{
    IMemoWindow::EKind wanted;
    if (kind == kUploadKind)
        wanted = IMemoWindow::EKind::Write;
    else if (kind == kDownloadKind)
        wanted = IMemoWindow::EKind::Read;
    else
        return false;
    bool ok = false;
    // PARAMETER holds the window's number as text. Text that is not an integer matches no window.
    const int id = parameter.toInt(&ok);
    if (!ok)
        return false;
    // A copy: a window may close itself while it takes the key.
    const std::vector<IMemoWindow*> windows = m_windows;
    for (IMemoWindow* window : windows) {
        if (window->MemoKind() == wanted && window->MemoWindowId() == id) {
            window->WebKeyArrived(kind, key, parameter2);
            return true;
        }
    }
    return false;
}

void CMemoWindows::CloseAll()
{
    // The loop runs over a copy because CloseForLogout may make a window unregister itself
    // mid-loop. The clear afterwards drops any window that did not.
    const std::vector<IMemoWindow*> windows = m_windows;
    for (IMemoWindow* window : windows)
        window->CloseForLogout();
    m_windows.clear();
}
