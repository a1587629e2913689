#include "IScreenGrabber.h"

#include "CPortalScreenGrabber.h"
#include "CScreenGrabber.h"

#include <QGuiApplication>

namespace DLG_UI {

std::shared_ptr<IScreenGrabber> IScreenGrabber::ForThisDesktop()
{
    // Wayland lets no program read the screen: the desktop's portal asks the user.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return std::make_shared<CPortalScreenGrabber>();
    return std::make_shared<CScreenGrabber>();
}

} // namespace DLG_UI
