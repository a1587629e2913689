#include "RgbText.h"

#include <QRegularExpression>

namespace COM_CONTROL {

QString RgbText(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return QStringLiteral("RGB(%1,%2,%3)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue());
}

QColor ColorFromRgbText(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("-?\\d+"));
    int parts[3] = {0, 0, 0};
    int found = 0;
    for (auto it = digits.globalMatch(text); it.hasNext() && found < 3; ++found)
        parts[found] = qBound(0, it.next().captured().toInt(), 255);
    if (found == 0)
        return {};
    return QColor(parts[0], parts[1], parts[2]);
}

} // namespace COM_CONTROL
