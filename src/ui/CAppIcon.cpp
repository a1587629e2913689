/*
 * Builds the program's icons. The window icon comes from the icon theme, or from the SVG file when
 * the theme has no such icon. The tray icon is painted once at each size in kTraySizes, in three
 * layers: the mark, then a presence picture on a white disc in the lower right corner, then a red
 * count pill in the upper right corner. The presence picture's file name comes from the directory
 * tree's own StatusImage, so the tray and the tree show the same picture.
 */
#include "CAppIcon.h"

#include "CSimpleTreeCtrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

QIcon CAppIcon::Window(const QString& svgPath)
{
    // QIcon::fromTheme returns the second argument when the theme has no icon of that name.
    return QIcon::fromTheme(QStringLiteral("orbelintalk"), QIcon(svgPath));
}

QIcon CAppIcon::Tray(const QString& svgPath, const QString& statusFolder, int status, const QString& count)
{
    const QIcon mark(svgPath);
    QString badge;
    // A status outside 0-8 leaves badge empty; a QPixmap made from an empty path is null, so the
    // disc and the picture below are skipped.
    if (status >= 0 && status <= 8) {
        // The directory's own pictures, so the tray says what the tree says.
        TreeCtrlItem own;
        own.pcLoginType = status == 0 ? QStringLiteral("0") : QStringLiteral("1");
        own.STATUS = status;
        badge = statusFolder + QLatin1Char('/') + DLG_UI::CSimpleTreeCtrl::StatusImage(own);
    }
    const QPixmap badgePicture(badge);
    QIcon icon;
    for (const int size : kTraySizes) {
        QPixmap square(size, size);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(0, 0, mark.pixmap(size, size));
        if (!badgePicture.isNull()) {
            // Half the icon, on a white ring so it stands apart from the mark.
            const int side = (size + 1) / 2;
            const QRectF ring(size - side, size - side, side, side);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(ring);
            const qreal inset = side / 8.0;
            painter.drawPixmap(ring.adjusted(inset, inset, -inset, -inset).toRect(), badgePicture);
        }
        // The upper half: the presence keeps the lower.
        if (!count.isEmpty())
            DrawCount(painter, QPointF(size, 0), size / 2.0, qMax(7, size * 9 / 20), size / 12.0, count,
                      size);
        // The painter is ended before the pixmap is added to the icon, so every layer is in it.
        painter.end();
        icon.addPixmap(square);
    }
    return icon;
}

void CAppIcon::DrawCount(QPainter& painter, QPointF topRight, qreal height, int pixelSize, qreal padding,
                         const QString& count, qreal maxWidth)
{
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(pixelSize);
    // At tray size 16, height is 8 and maxWidth is 16: a single digit that needs less than 8
    // pixels with its padding still gets 8, which makes a disc, and a long text like "99+" is
    // capped at 16.
    const qreal width =
        qMin(maxWidth, qMax(height, QFontMetrics(font).horizontalAdvance(count) + 2 * padding));
    const QRectF pill(topRight.x() - width, topRight.y(), width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5484D));
    // A corner radius of half the height turns both ends into semicircles.
    painter.drawRoundedRect(pill, height / 2, height / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, count);
}
