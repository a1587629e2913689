/*
 * Converts colours to and from the "RGB(r,g,b)" settings text. Parsing goes through
 * CXmlWork::RgbParts, and a zero result from it gives a default, invalid QColor.
 */
#include "RgbText.h"

#include "protocol/CXmlWork.h"

namespace COM_CONTROL {

QString RgbText(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return QStringLiteral("RGB(%1,%2,%3)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue());
}

QColor ColorFromRgbText(const QString& text)
{
    std::array<int, 3> parts;
    if (COM_TXT::CXmlWork::RgbParts(text, parts) == 0)
        return {};
    return QColor(parts[0], parts[1], parts[2]);
}

} // namespace COM_CONTROL
