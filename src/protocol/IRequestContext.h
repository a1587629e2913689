#pragma once

#include <QString>

#include <optional>

namespace COM_TXT {

// The few values of the session and the settings that requests carry. The
// application's data implements it; a builder without one sends them empty (or at
// their defaults).
class IRequestContext
{
public:
    // The chat font as a message carries it.
    struct SChatFontValues
    {
        QString face;
        int size = 0;
        QString colour; // the stored colour text; sent as "RGB(r,g,b)"
        QString format;
        QString formatSize;
    };

    virtual ~IRequestContext() = default;
    virtual QString OwnKey() const = 0;
    virtual QString OwnName() const = 0;
    // The server description offers compressed frames.
    virtual bool ZipOffered() const = 0;
    // The directory order: 1 job title, 2 name, 3 reading of the name.
    virtual int TreeSort() const = 0;
    virtual QString LanguageCode() const = 0;
    virtual SChatFontValues ChatFont() const = 0;
    // A colleague's name from the directory; nothing when the directory has no such key.
    virtual std::optional<QString> UserName(const QString& key) const = 0;
};

} // namespace COM_TXT
