#pragma once

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>

namespace DLG_UI {

// Takes a picture of part of the screen. Always answers later, never from inside Grab(),
// so a desktop that asks the user first does not freeze the window.
class IScreenGrabber
{
public:
    enum class EResult
    {
        Grabbed,
        Cancelled,   // the user said no in the desktop's own dialog
        Unavailable, // this desktop lets no program read the screen
        Failed,
    };
    using Done = std::function<void(const QImage& picture, EResult result)>;

    virtual ~IScreenGrabber() = default;
    // rect is in screen coordinates (device independent pixels). A desktop that frames
    // the area itself (the portal) may answer with another area.
    virtual void Grab(const QRect& rect, Done done) = 0;

    // The grabber that works on the desktop this program runs on.
    static std::shared_ptr<IScreenGrabber> ForThisDesktop();
};

} // namespace DLG_UI
