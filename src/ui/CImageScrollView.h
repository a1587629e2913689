#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>

namespace DLG_UI {

// A shared picture at 100 % (scrollable when larger than the view) with the pen strokes
// the room's members draw on it.
//
// A stroke travels as two pen values:
//   pen1  the colour, 0x00RRGGBB (the top byte is ignored);
//   pen2  the width in pixels, 1..32; 0 or a larger value from someone else is clamped
//         into that range, so a bad value can neither hide a stroke nor flood the picture.
// Points are in picture coordinates (pixels of the picture, from its top left corner).
class CImageScrollView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kDefaultPenWidth = 3;
    static constexpr int kMinPenWidth = 1;
    static constexpr int kMaxPenWidth = 32;

    struct SStroke
    {
        QList<QPoint> points;
        quint32 pen1 = 0;
        quint16 pen2 = kDefaultPenWidth;
    };

    explicit CImageScrollView(QWidget* parent = nullptr);

    // A new picture starts without strokes: those drawn on the last one do not belong to it.
    void SetImage(const QImage& image);
    // Shows a picture file; a file that cannot be read leaves the view as it was.
    bool LoadFile(const QString& path);
    const QImage& Image() const { return m_image; }

    // Drawn in the middle while there is no picture.
    void SetEmptyText(const QString& text);
    const QString& EmptyText() const { return m_strEmpty; }

    void SetPenColor(const QColor& colour);
    QColor PenColor() const { return m_penColour; }
    void SetPenWidth(int width);
    int PenWidth() const { return m_nPenWidth; }
    quint32 Pen1() const;
    quint16 Pen2() const { return quint16(m_nPenWidth); }

    // Someone else's stroke.
    void AddStroke(const QList<QPoint>& points, quint32 pen1, quint16 pen2);
    void ClearStrokes();
    const QList<SStroke>& Strokes() const { return m_strokes; }

    // The picture with its strokes as shown; null without a picture.
    QImage Rendered() const;

    // The place in the picture under a point of the viewport.
    QPoint PictureAt(const QPoint& viewportPos) const;

signals:
    // Another picture (or none) is shown.
    void pictureChanged();
    // The user finished a stroke (the left button was released).
    void strokeDrawn(const QList<QPoint>& points, quint32 pen1, quint16 pen2);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    // The area of the viewport a piece of stroke covers, for painting it alone.
    QRect ViewportArea(const QPoint& a, const QPoint& b, int width) const;

    QImage m_image;
    QString m_strEmpty;
    QColor m_penColour = Qt::black;
    int m_nPenWidth = kDefaultPenWidth;
    QList<SStroke> m_strokes;
    SStroke m_current;
    bool m_bDrawing = false;
};

} // namespace DLG_UI
