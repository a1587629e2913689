#include "CImageScrollView.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace DLG_UI {

namespace {

int ClampWidth(int width)
{
    return std::clamp(width, CImageScrollView::kMinPenWidth, CImageScrollView::kMaxPenWidth);
}

QColor ColourOf(quint32 pen1)
{
    return QColor::fromRgb(QRgb(pen1 & 0xFFFFFFu) | 0xFF000000u);
}

void PaintStroke(QPainter& painter, const CImageScrollView::SStroke& stroke)
{
    if (stroke.points.isEmpty())
        return;
    painter.setPen(
        QPen(ColourOf(stroke.pen1), ClampWidth(stroke.pen2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (stroke.points.size() == 1)
        painter.drawPoint(stroke.points.first()); // a click leaves a dot
    else
        painter.drawPolyline(stroke.points.constData(), int(stroke.points.size()));
}

} // namespace

CImageScrollView::CImageScrollView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setCursor(Qt::CrossCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

void CImageScrollView::SetImage(const QImage& image)
{
    m_image = image;
    // Shown pixel for pixel, whatever screen it was grabbed on.
    m_image.setDevicePixelRatio(1);
    m_strokes.clear();
    m_current = {};
    m_bDrawing = false;
    UpdateScrollBars();
    viewport()->update();
    emit pictureChanged();
}

bool CImageScrollView::LoadFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    SetImage(image);
    return true;
}

void CImageScrollView::SetEmptyText(const QString& text)
{
    m_strEmpty = text;
    viewport()->update();
}

void CImageScrollView::SetPenColor(const QColor& colour)
{
    m_penColour = colour;
}

void CImageScrollView::SetPenWidth(int width)
{
    m_nPenWidth = ClampWidth(width);
}

quint32 CImageScrollView::Pen1() const
{
    return quint32(m_penColour.rgb() & 0xFFFFFFu);
}

void CImageScrollView::AddStroke(const QList<QPoint>& points, quint32 pen1, quint16 pen2)
{
    if (points.isEmpty())
        return;
    m_strokes.append({points, pen1 & 0xFFFFFFu, quint16(ClampWidth(pen2))});
    viewport()->update();
}

void CImageScrollView::ClearStrokes()
{
    m_strokes.clear();
    viewport()->update();
}

QImage CImageScrollView::Rendered() const
{
    if (m_image.isNull())
        return {};
    QImage out = m_image.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const SStroke& stroke : m_strokes)
        PaintStroke(painter, stroke);
    return out;
}

QPoint CImageScrollView::PictureAt(const QPoint& viewportPos) const
{
    return viewportPos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CImageScrollView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    if (m_image.isNull()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap,
                         m_strEmpty);
        return;
    }
    painter.setClipRegion(event->region());
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.drawImage(QPoint(0, 0), m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const SStroke& stroke : m_strokes)
        PaintStroke(painter, stroke);
    if (m_bDrawing)
        PaintStroke(painter, m_current);
}

void CImageScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void CImageScrollView::UpdateScrollBars()
{
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_image.width() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, m_image.height() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(20);
}

void CImageScrollView::scrollContentsBy(int, int)
{
    viewport()->update();
}

QRect CImageScrollView::ViewportArea(const QPoint& a, const QPoint& b, int width) const
{
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int margin = width / 2 + 2;
    return QRect(a - offset, b - offset).normalized().adjusted(-margin, -margin, margin, margin);
}

void CImageScrollView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_image.isNull()) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_bDrawing = true;
    m_current = {{PictureAt(event->position().toPoint())}, Pen1(), Pen2()};
    viewport()->update(ViewportArea(m_current.points.first(), m_current.points.first(), m_nPenWidth));
}

void CImageScrollView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bDrawing) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint point = PictureAt(event->position().toPoint());
    if (point == m_current.points.last())
        return;
    m_current.points.append(point);
    // Only around the new piece: a long stroke stays smooth on a large picture.
    viewport()->update(ViewportArea(m_current.points.at(m_current.points.size() - 2), point, m_nPenWidth));
}

void CImageScrollView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bDrawing || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_bDrawing = false;
    SStroke stroke = std::move(m_current);
    m_current = {};
    m_strokes.append(stroke);
    viewport()->update();
    emit strokeDrawn(stroke.points, stroke.pen1, stroke.pen2);
}

} // namespace DLG_UI
