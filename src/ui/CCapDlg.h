#pragma once

#include "IScreenGrabber.h"

#include <QRect>
#include <QWidget>

#include <memory>

class CMainData;
class CImageButton;

namespace DLG_UI {

// The see-through frame the user lays over the screen to pick the area to share: a
// strip with its buttons on top, a border round it, nothing in between. Dragged
// anywhere to move, by its edges to size.
class CCapDlg : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kStripHeight = 37;
    static constexpr int kButtonInset = 5;
    static constexpr int kEdgeGrip = 5;
    static constexpr int kOpenWidth = 400;
    static constexpr int kOpenHeight = 300;
    // Long enough for the desktop to repaint what the hidden frame covered.
    static constexpr int kDefaultSettleMs = 200;

    CCapDlg(const CMainData& data, std::shared_ptr<IScreenGrabber> grabber, QWidget* parent = nullptr);

    // The area that will be grabbed, in screen coordinates: all below the strip.
    QRect InnerRect() const;
    void SetSettleDelay(int ms) { m_nSettleMs = ms; }
    bool IsGrabbing() const { return m_bGrabbing; }
    // Hides the frame, lets the screen settle, grabs the inner area. An empty area
    // grabs nothing and the frame stays.
    void Capture();

    CImageButton* CaptureButton() const { return m_pCapture; }
    CImageButton* CloseButton() const { return m_pClose; }

signals:
    void pictureGrabbed(const QImage& picture);
    // Only for results the user should hear about (not a cancel of his own).
    void grabFailed(DLG_UI::IScreenGrabber::EResult result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Edges EdgesAt(const QPoint& pos) const;
    // The part of the window that is not there, below the strip and inside the rim.
    QRect Hole() const;
    void PlaceButtons();

    std::shared_ptr<IScreenGrabber> m_grabber;
    CImageButton* m_pCapture;
    CImageButton* m_pClose;
    int m_nSettleMs = kDefaultSettleMs;
    bool m_bGrabbing = false;
    // Moving or sizing by hand where the window system does not do it for us.
    bool m_bDragging = false;
    Qt::Edges m_dragEdges;
    QPoint m_dragStart;
    QRect m_dragGeometry;
};

} // namespace DLG_UI
