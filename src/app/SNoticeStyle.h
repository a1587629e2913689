#pragma once

#include <QSettings>
#include <QString>

// Where the user wants notices (colleagues signing in and out, groupware items, chat
// messages) to appear. Kept in the user's own settings, not in save_set.xml, whose
// layout is shared with other programs and fixed.
enum class ENoticeStyle
{
    Automatic, // our popup on X11, the desktop's notifications elsewhere
    Popup,     // always the program's own sliding popup
    Desktop,   // always the desktop's notification service
    Off,       // no notices at all
};

// What actually shows a notice.
enum class ENoticeDisplay
{
    Popup,
    Desktop,
    None,
};

inline constexpr const char* kNoticeStyleKey = "Notices/Style";

// The popup slides out of an X11 taskbar; on Wayland a program cannot place its own
// window at a screen edge, so there, and wherever there is no X11 display at all,
// the desktop's notifications are the better home. When the desktop has no
// notification service the popup is still better than losing the notice, so an
// unavailable service falls back to it even when the user asked for the desktop.
inline ENoticeDisplay ChooseNoticeDisplay(ENoticeStyle style, const QString& platformName,
                                          bool desktopAvailable)
{
    switch (style) {
    case ENoticeStyle::Off:
        return ENoticeDisplay::None;
    case ENoticeStyle::Popup:
        return ENoticeDisplay::Popup;
    case ENoticeStyle::Desktop:
        return desktopAvailable ? ENoticeDisplay::Desktop : ENoticeDisplay::Popup;
    case ENoticeStyle::Automatic:
        break;
    }
    const bool onX11 = platformName == QLatin1String("xcb");
    return !onX11 && desktopAvailable ? ENoticeDisplay::Desktop : ENoticeDisplay::Popup;
}

// The stored words; anything else (a hand-edited or newer value) reads as Automatic.
inline QString NoticeStyleName(ENoticeStyle style)
{
    switch (style) {
    case ENoticeStyle::Popup:
        return QStringLiteral("popup");
    case ENoticeStyle::Desktop:
        return QStringLiteral("desktop");
    case ENoticeStyle::Off:
        return QStringLiteral("off");
    case ENoticeStyle::Automatic:
        break;
    }
    return QStringLiteral("automatic");
}

inline ENoticeStyle NoticeStyleFromName(const QString& name)
{
    const QString word = name.trimmed().toLower();
    for (ENoticeStyle style : {ENoticeStyle::Popup, ENoticeStyle::Desktop, ENoticeStyle::Off}) {
        if (word == NoticeStyleName(style))
            return style;
    }
    return ENoticeStyle::Automatic;
}

inline ENoticeStyle LoadNoticeStyle(const QSettings& settings)
{
    return NoticeStyleFromName(settings.value(QLatin1String(kNoticeStyleKey)).toString());
}

inline void SaveNoticeStyle(QSettings& settings, ENoticeStyle style)
{
    settings.setValue(QLatin1String(kNoticeStyleKey), NoticeStyleName(style));
}
