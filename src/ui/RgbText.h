#pragma once

#include <QColor>
#include <QString>

namespace COM_CONTROL {

// The settings keep colours as text, "RGB(r,g,b)" with decimal bytes.
QString RgbText(const QColor& colour);

// The colour of an "RGB(r,g,b)" text, read the way the chat request reads it: the
// first three integers, each clamped to 0..255, missing ones 0. A text without any
// number (empty, or not a colour at all) gives an invalid colour.
QColor ColorFromRgbText(const QString& text);

} // namespace COM_CONTROL
