#include "CIdleTime.h"

#include <QGuiApplication>
#include <QInputEvent>

namespace {

// The X11 side lives at the end of the file: its headers define names (KeyPress,
// None, ...) that clash with Qt's.
void* OpenSessionIdle();
bool SessionIdleMs(void* info, qint64& ms);
void CloseSessionIdle(void* info);

} // namespace

CIdleTime::CIdleTime(QObject* parent) : QObject(parent)
{
    m_sinceInput.start();
    if (qApp)
        qApp->installEventFilter(this);
    m_pInfo = OpenSessionIdle();
    m_bSessionIdle = m_pInfo != nullptr;
}

CIdleTime::~CIdleTime()
{
    CloseSessionIdle(m_pInfo);
}

qint64 CIdleTime::IdleMs()
{
    qint64 ms = 0;
    if (m_bSessionIdle && SessionIdleMs(m_pInfo, ms))
        return ms;
    return m_sinceInput.elapsed();
}

bool CIdleTime::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        m_sinceInput.restart();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

#ifdef ORB_HAVE_XSS
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

Display* X11Display()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

void* OpenSessionIdle()
{
    Display* display = X11Display();
    int event = 0;
    int error = 0;
    if (!display || !XScreenSaverQueryExtension(display, &event, &error))
        return nullptr;
    return XScreenSaverAllocInfo();
}

bool SessionIdleMs(void* info, qint64& ms)
{
    Display* display = X11Display();
    auto* saver = static_cast<XScreenSaverInfo*>(info);
    if (!display || !saver || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), saver))
        return false;
    ms = qint64(saver->idle);
    return true;
}

void CloseSessionIdle(void* info)
{
    if (info)
        XFree(info);
}

} // namespace
#else
namespace {

void* OpenSessionIdle()
{
    return nullptr;
}

bool SessionIdleMs(void*, qint64&)
{
    return false;
}

void CloseSessionIdle(void*) {}

} // namespace
#endif
