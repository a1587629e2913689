#pragma once

#include <QRect>
#include <QSize>

namespace DLG_UI {

// A rectangle as left, top, right and bottom, right and bottom exclusive: the way the
// panel's edges are compared with the screen's.
struct SEdgeRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const SEdgeRect&) const = default;
};

// The side of the screen the panel is on, which is the side the popup slides out of.
enum ETaskbarEdge
{
    kEdgeLeft = 0,
    kEdgeTop = 1,
    kEdgeRight = 2,
    kEdgeBottom = 3,
};

// The panel is the strip of the screen that windows may not use. With several panels the
// bottom one wins, then top, right, left. With none, a strip of no height along the
// bottom of the screen stands in, so the popup rises at the bottom right corner.
SEdgeRect TaskbarRect(const QRect& screen, const QRect& available);

// Which edge a panel rectangle lies along, judged relative to its screen: a panel that
// starts at the left and reaches the right end, or is wider than 500 pixels, lies along
// the top or bottom; any other along the left or right.
int TaskbarEdge(const SEdgeRect& taskbar, const QRect& screen);

inline bool IsHorizontalEdge(int edge)
{
    return edge == kEdgeTop || edge == kEdgeBottom;
}

// One slide: a timer period and how many pixels each tick moves.
struct SSlideSteps
{
    int period = 0;
    int increment = 0;
    bool operator==(const SSlideSteps&) const = default;
};

// A slide of `length` pixels in about `timeMs`, in ticks no shorter than the interval and
// never more ticks than pixels. Integer divisions: the last tick is clamped to the length.
SSlideSteps SlideSteps(int timeMs, int intervalMs, int length);

// The pixels the popup slides: its height out of a horizontal panel, else its width.
inline int SlideLength(int edge, QSize window)
{
    return IsHorizontalEdge(edge) ? window.height() : window.width();
}

// Where the window stands with `visible` pixels of it out of the panel. It comes out at
// the panel's right end (bottom end for a side panel), 10 pixels in from it.
QRect SlideRect(int edge, const SEdgeRect& taskbar, QSize window, int visible);

} // namespace DLG_UI
