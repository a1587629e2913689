#pragma once

#include "IScreenGrabber.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

namespace DLG_UI {

// Asks the desktop's screenshot portal (Wayland, where no program reads the screen
// itself). The portal shows its own dialog, in which the user frames the area, and
// answers with a file; the call never blocks the window.
class CPortalScreenGrabber : public QObject, public IScreenGrabber
{
    Q_OBJECT
public:
    explicit CPortalScreenGrabber(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    void Grab(const QRect& rect, Done done) override;

    // The portal's answer: code 0 with a file "uri", 1 the user cancelled, else failed.
    static void Answer(uint code, const QVariantMap& results, const Done& done);

private:
    QDBusConnection m_bus;
    quint64 m_nRequests = 0;
};

} // namespace DLG_UI
