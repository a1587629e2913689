/*
 * Shows a frameless, always-on-top tool window that marks an area of the screen: a strip at the
 * top holds two image buttons, and a mask cuts the rest of the window away so the desktop below
 * shows through. Each resize places the buttons again and rebuilds the mask from Hole(), while
 * painting fills only the strip and the border colour. A mouse press hands moving or sizing to the
 * window system first. If that is refused, the drag fields track the drag by hand; mouse moves
 * apply it and release ends it. Capture hides the window, waits the settle delay, then asks the
 * grabber for the area below the strip and reports through one of two signals.
 */
#include "CCapDlg.h"

#include "CImageButton.h"
#include "app/CMainData.h"
#include "resources/CImageFolders.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace DLG_UI {

namespace {
const QColor kBorder(50, 50, 0);
const QColor kStrip(236, 236, 226);
// The strip's fill is inset by this much from the window edge, so the border colour frames the
// strip with a 2-pixel margin.
constexpr int kBorderWidth = 2;
} // namespace

CCapDlg::CCapDlg(const CMainData& data, std::shared_ptr<IScreenGrabber> grabber, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_grabber(std::move(grabber))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // "Close" ends the frame; the next "Capture" makes a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without a button held, mouse moves arrive only with tracking on, and that is how the cursor
    // shape follows the pointer over the edges.
    setMouseTracking(true);
    // Keeps the whole strip visible; the sizing by hand in mouseMoveEvent clamps to this same
    // size.
    setMinimumSize(160, kStripHeight);
    // Turns a file name into its path in the capture-view image folder.
    const auto image = [&data](const char* name) {
        return data.ImagePath(CImageFolders::CaptureView, QString::fromLatin1(name));
    };
    m_pCapture = new CImageButton(image("[s]capture-off.png"), image("[s]capture-cursor.png"),
                                  image("[s]capture-in.png"), this);
    m_pCapture->setObjectName(QStringLiteral("grab"));
    m_pCapture->setText(QStringLiteral("Capture"));
    m_pClose = new CImageButton(image("[s]cancle-off.png"), image("[s]cancle-cursor.png"),
                                image("[s]cancle-in.png"), this);
    m_pClose->setObjectName(QStringLiteral("close"));
    m_pClose->setText(QStringLiteral("Close"));
    for (CImageButton* button : {m_pCapture, m_pClose}) {
        button->SetCaptionBeside(true);
        // Each button is as wide as its size hint with the caption beside it, and as high as the
        // strip less the inset above and below: 37 - 2*5 = 27 pixels.
        button->resize(button->sizeHint().width(), kStripHeight - 2 * kButtonInset);
    }
    connect(m_pCapture, &QAbstractButton::clicked, this, &CCapDlg::Capture);
    connect(m_pClose, &QAbstractButton::clicked, this, &QWidget::close);
    // A widget that is not yet shown gets its resize event only when it is shown, so the buttons
    // are placed here directly; the mask follows when that event comes.
    resize(kOpenWidth, kOpenHeight);
    PlaceButtons();
}

QRect CCapDlg::InnerRect() const
{
    // Maps the strip's lower-left corner to the screen and takes the full width and the remaining
    // height. For example, a 400×300 window at screen (100,50) gives (100,87) with size 400×263.
    // This includes the side and bottom rims, so it is larger than Hole().
    return QRect(mapToGlobal(QPoint(0, kStripHeight)), QSize(width(), height() - kStripHeight));
}

void CCapDlg::Capture()
{
    const QRect area = InnerRect();
    // Nothing happens, and the window stays visible, in three cases: a second click while a grab
    // is pending, a window no taller than the strip (area height 0), or no grabber.
    if (m_bGrabbing || area.isEmpty() || !m_grabber)
        return;
    m_bGrabbing = true;
    hide();
    // The area is fixed before the delay, so moving the frame meanwhile does not change what is
    // grabbed. With this as context, the timer does not fire if the window is deleted first.
    QTimer::singleShot(m_nSettleMs, this, [this, area] {
        // The grabber may answer later; the guard lets the callback see that the window was
        // deleted in between and do nothing.
        QPointer<CCapDlg> self(this);
        m_grabber->Grab(area, [self](const QImage& picture, IScreenGrabber::EResult result) {
            if (!self)
                return;
            // The flag is cleared before emitting, so a handler of either signal may start another
            // capture.
            self->m_bGrabbing = false;
            // A success that brings a null image is reported as Failed, and a cancel raises no
            // signal at all.
            if (result == IScreenGrabber::EResult::Grabbed && !picture.isNull())
                emit self->pictureGrabbed(picture);
            else if (result != IScreenGrabber::EResult::Cancelled)
                emit self->grabFailed(
                    result == IScreenGrabber::EResult::Grabbed ? IScreenGrabber::EResult::Failed : result);
        });
    });
}

void CCapDlg::PlaceButtons()
{
    m_pCapture->move(kButtonInset, kButtonInset);
    // The Close button is right-aligned at the same inset, which depends on the width and so is
    // redone on every resize.
    m_pClose->move(width() - kButtonInset - m_pClose->width(), kButtonInset);
}

void CCapDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceButtons();
    // The area to grab is a hole in the window, not a see-through paint: a desktop
    // without a compositor shows what lies under it all the same. The rim keeps the
    // edges for resizing.
    setMask(QRegion(rect()).subtracted(QRegion(Hole())));
}

QRect CCapDlg::Hole() const
{
    // Insets by the 5-pixel grip on the left, right and bottom, and by the strip at the top. For a
    // 400×300 window this gives x 5..394 and y 37..294. The mask therefore keeps the strip plus a
    // 5-pixel frame, and EdgesAt still catches presses on that frame.
    return rect().adjusted(kEdgeGrip, kStripHeight, -kEdgeGrip, -kEdgeGrip);
}

void CCapDlg::paintEvent(QPaintEvent*)
{
    // Only the strip and the rim around the hole.
    QPainter painter(this);
    // The whole window gets the border colour; the masked-out hole is never shown, so only the rim
    // and the strip's border remain visible.
    painter.fillRect(rect(), kBorder);
    // The strip's own colour covers x 2 to width-3 and y 2 to 34: the strip height less the border
    // on both sides, 37 - 4 = 33 pixels.
    painter.fillRect(
        QRect(kBorderWidth, kBorderWidth, width() - 2 * kBorderWidth, kStripHeight - 2 * kBorderWidth),
        kStrip);
}

// Returns every edge whose 5-pixel band holds the point, so a corner gives two edges and the
// middle gives none, which a press takes as a move. The top band lies inside the strip, so the
// strip's top pixels size the window.
Qt::Edges CCapDlg::EdgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    if (pos.x() < kEdgeGrip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kEdgeGrip)
        edges |= Qt::RightEdge;
    if (pos.y() < kEdgeGrip)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - kEdgeGrip)
        edges |= Qt::BottomEdge;
    return edges;
}

namespace {
// Left with top, or right with bottom, gives the falling diagonal cursor and the other two corners
// the rising one; with no edge the move cursor shows.
Qt::CursorShape CursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical)
        return ((edges & Qt::LeftEdge) != 0) == ((edges & Qt::TopEdge) != 0) ? Qt::SizeFDiagCursor
                                                                             : Qt::SizeBDiagCursor;
    if (horizontal)
        return Qt::SizeHorCursor;
    if (vertical)
        return Qt::SizeVerCursor;
    return Qt::SizeAllCursor;
}
} // namespace

void CCapDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    // The window system moves and sizes best (and on Wayland it is the only way).
    if (QWindow* window = windowHandle()) {
        // Empty edges mean a move. If the window system accepts, it runs the whole drag and no
        // manual drag starts. If it refuses, or there is no native window, the drag is tracked by
        // hand from here.
        if (edges ? window->startSystemResize(edges) : window->startSystemMove())
            return;
    }
    m_bDragging = true;
    m_dragEdges = edges;
    // The starting pointer and geometry are kept, so each move is computed from the start rather
    // than from the last step.
    m_dragStart = event->globalPosition().toPoint();
    m_dragGeometry = geometry();
}

void CCapDlg::mouseMoveEvent(QMouseEvent* event)
{
    // With no drag under way, only the cursor shape changes.
    if (!m_bDragging) {
        setCursor(CursorFor(EdgesAt(event->position().toPoint())));
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - m_dragStart;
    if (!m_dragEdges) {
        move(m_dragGeometry.topLeft() + delta);
        return;
    }
    QRect g = m_dragGeometry;
    const QSize least = minimumSize();
    // Each dragged edge moves by the delta but stops where the size would fall below the minimum;
    // QRect's right and bottom are inclusive, hence the ±1. For example, with left 100, right 499
    // and minimum width 160, the left edge can go no further than 499 + 1 - 160 = 340.
    if (m_dragEdges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() + 1 - least.width()));
    if (m_dragEdges & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() - 1 + least.width()));
    if (m_dragEdges & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() + 1 - least.height()));
    if (m_dragEdges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() - 1 + least.height()));
    setGeometry(g);
}

void CCapDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // A release of any button ends a manual drag.
    m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace DLG_UI
