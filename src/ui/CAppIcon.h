#pragma once

#include <QIcon>
#include <QPointF>
#include <QString>

class QPainter;

// The program's own mark (a speech bubble in an orbit, drawn as SVG so it is sharp at
// any size): the icon of every window, and the tray icon with the own presence.
class CAppIcon
{
public:
    // The sizes panels and window lists ask for; the tray icon is drawn at each.
    static constexpr int kTraySizes[] = {16, 20, 22, 24, 32, 48, 64};

    // The mark of the icon theme, where installing put it; else the file `svgPath`.
    static QIcon Window(const QString& svgPath);

    // The mark with the presence picture of `status` (0 signed out, 1 online ... 8 as
    // the directory shows colleagues) in its lower right corner, square at every tray
    // size, so it reads at 16 pixels; a status outside 0-8 gives the mark alone. A count
    // ("7", "99+") goes on a red disc in the upper right corner.
    static QIcon Tray(const QString& svgPath, const QString& statusFolder, int status,
                      const QString& count = {});

    // A count on a red pill whose upper right corner is topRight: as wide as the digits
    // and padding each side need, at least as wide as it is high (a disc), at most maxWidth.
    static void DrawCount(QPainter& painter, QPointF topRight, qreal height, int pixelSize, qreal padding,
                          const QString& count, qreal maxWidth);
};
