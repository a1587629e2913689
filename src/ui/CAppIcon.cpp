#include "CAppIcon.h"

#include "CSimpleTreeCtrl.h"

#include <QPainter>
#include <QPixmap>

QIcon CAppIcon::Window(const QString& svgPath)
{
    return QIcon::fromTheme(QStringLiteral("orbelintalk"), QIcon(svgPath));
}

QIcon CAppIcon::Tray(const QString& svgPath, const QString& statusFolder, int status, const QString& count)
{
    const QIcon mark(svgPath);
    QString badge;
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
        if (!count.isEmpty()) {
            // As wide as the digits need, at least a disc, in the upper right corner.
            QFont font = painter.font();
            font.setBold(true);
            font.setPixelSize(qMax(7, size * 9 / 20));
            painter.setFont(font);
            const qreal height = size / 2.0; // the upper half: the presence keeps the lower
            const qreal width =
                qMin<qreal>(size, qMax(height, painter.fontMetrics().horizontalAdvance(count) + height / 3));
            const QRectF disc(size - width, 0, width, height);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(220, 30, 30));
            painter.drawRoundedRect(disc, height / 2, height / 2);
            painter.setPen(Qt::white);
            painter.drawText(disc, Qt::AlignCenter, count);
        }
        painter.end();
        icon.addPixmap(square);
    }
    return icon;
}
