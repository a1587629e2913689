#pragma once

#include "IScreenGrabber.h"

#include <QObject>

namespace DLG_UI {

// Reads the pixels straight from the screen (X11 and other desktops that allow it).
class CScreenGrabber : public QObject, public IScreenGrabber
{
    Q_OBJECT
public:
    using QObject::QObject;
    void Grab(const QRect& rect, Done done) override;
    // The grab itself, done at once: a null picture when the screen cannot be read.
    static QImage GrabNow(const QRect& rect);
};

} // namespace DLG_UI
