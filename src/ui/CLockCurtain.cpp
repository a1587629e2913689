#include "CLockCurtain.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace {
constexpr const char* kVisibleWhileLocked = "orbVisibleWhileLocked";
}

CLockCurtain::~CLockCurtain()
{
    if (m_bLocked)
        qApp->removeEventFilter(this);
}

void CLockCurtain::SetVisibleWhileLocked(QWidget* window)
{
    window->setProperty(kVisibleWhileLocked, true);
}

bool CLockCurtain::Covers(const QWidget* window) const
{
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return false;
    // On panels that embed tray icons as small windows, Qt's icon is a window of this
    // program; it is the user's way back to the lock dialog and shows nothing.
    if (window->inherits("QSystemTrayIconSys"))
        return false;
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        if (w->property(kVisibleWhileLocked).toBool())
            return false;
    }
    return true;
}

void CLockCurtain::Keep(QWidget* window, bool wasOnScreen)
{
    for (const SHidden& kept : std::as_const(m_hidden)) {
        if (kept.window == window)
            return;
    }
    m_hidden << SHidden{window, wasOnScreen};
}

void CLockCurtain::KeepPlace(QWidget* window)
{
    // A window shown again is placed anew by most window managers unless it names
    // its place; a position set on the native window is passed on as its own.
    if (QWindow* native = window->windowHandle())
        native->setPosition(window->geometry().topLeft());
}

void CLockCurtain::Lock()
{
    if (m_bLocked)
        return;
    m_bLocked = true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && Covers(window)) {
            Keep(window, true);
            window->hide();
        }
    }
    qApp->installEventFilter(this);
}

void CLockCurtain::Unlock()
{
    if (!m_bLocked)
        return;
    m_bLocked = false;
    qApp->removeEventFilter(this);
    const QList<SHidden> hidden = std::exchange(m_hidden, {});
    for (const SHidden& kept : hidden) {
        QWidget* window = kept.window;
        if (!window)
            continue;
        if (kept.wasOnScreen)
            KeepPlace(window);
        window->show();
    }
}

bool CLockCurtain::eventFilter(QObject* watched, QEvent* event)
{
    // A window about to be shown: it stays hidden and comes back at unlock.
    if (m_bLocked && event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && Covers(window)) {
            Keep(window, false);
            // The show event comes before the window reaches the screen: it never does,
            // and right after the show it is hidden again (hiding within the show itself
            // would be undone by it).
            window->setAttribute(Qt::WA_DontShowOnScreen, true);
            QMetaObject::invokeMethod(
                window,
                [guard = QPointer<QWidget>(window)] {
                    if (!guard)
                        return;
                    guard->hide();
                    guard->setAttribute(Qt::WA_DontShowOnScreen, false);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
