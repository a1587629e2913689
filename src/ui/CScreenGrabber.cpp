#include "CScreenGrabber.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace DLG_UI {

QImage CScreenGrabber::GrabNow(const QRect& rect)
{
    if (rect.isEmpty())
        return {};
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Only the part on the screen holding the middle of the area; with no window given
    // the coordinates count from that screen's corner. The picture comes in device
    // pixels, so a 2x screen gives twice the width and height.
    const QRect onScreen = rect.intersected(screen->geometry()).translated(-screen->geometry().topLeft());
    if (onScreen.isEmpty())
        return {};
    const QPixmap pixmap =
        screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height());
    QImage picture = pixmap.toImage();
    picture.setDevicePixelRatio(1);
    return picture;
}

void CScreenGrabber::Grab(const QRect& rect, Done done)
{
    // Answered from the event loop, as the desktop portal does.
    QTimer::singleShot(0, this, [rect, done = std::move(done)] {
        const QImage picture = GrabNow(rect);
        done(picture, picture.isNull() ? EResult::Unavailable : EResult::Grabbed);
    });
}

} // namespace DLG_UI
