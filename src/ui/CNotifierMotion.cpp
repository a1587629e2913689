#include "CNotifierMotion.h"

#include <algorithm>
#include <cstdlib>

namespace DLG_UI {

namespace {
// How close to a screen edge a panel edge counts as on it, and the width beyond which a
// panel is taken as horizontal whatever its position.
constexpr int kNearEdge = 20;
constexpr int kWideTaskbar = 500;
// The popup comes out this far to the left of the corner it is computed for.
constexpr int kLeftShift = 10;
} // namespace

SEdgeRect TaskbarRect(const QRect& screen, const QRect& available)
{
    const int sl = screen.left();
    const int st = screen.top();
    const int sr = screen.left() + screen.width();
    const int sb = screen.top() + screen.height();
    const int al = available.left();
    const int at = available.top();
    const int ar = available.left() + available.width();
    const int ab = available.top() + available.height();
    if (available.isValid()) {
        if (ab < sb)
            return {sl, ab, sr, sb};
        if (at > st)
            return {sl, st, sr, at};
        if (ar < sr)
            return {ar, st, sr, sb};
        if (al > sl)
            return {sl, st, al, sb};
    }
    return {sl, sb, sr, sb};
}

int TaskbarEdge(const SEdgeRect& taskbar, const QRect& screen)
{
    // The rule is about the screen's own corners, so a second monitor's panel is
    // judged from that monitor's origin.
    const int screenWidth = screen.width();
    const int left = std::max(taskbar.left - screen.left(), 0);
    const int right = taskbar.right - screen.left();
    const int top = taskbar.top - screen.top();
    const bool horizontal =
        (left < kNearEdge && std::abs(screenWidth - right) <= kNearEdge) || right - left > kWideTaskbar;
    if (horizontal)
        return std::abs(top) <= kNearEdge ? kEdgeTop : kEdgeBottom;
    return left < kNearEdge ? kEdgeLeft : kEdgeRight;
}

SSlideSteps SlideSteps(int timeMs, int intervalMs, int length)
{
    if (timeMs > intervalMs && length > 0) {
        const int steps = std::min(timeMs / intervalMs, length);
        return {timeMs / steps, length / steps};
    }
    return {intervalMs, length};
}

QRect SlideRect(int edge, const SEdgeRect& taskbar, QSize window, int visible)
{
    const int w = window.width();
    const int h = window.height();
    switch (edge) {
    case kEdgeTop:
        return {taskbar.right - w - kLeftShift, taskbar.bottom, w, visible};
    case kEdgeLeft:
        return {taskbar.right - kLeftShift, taskbar.bottom - h, visible, h};
    case kEdgeRight:
        return {taskbar.left - visible - kLeftShift, taskbar.bottom - h, visible, h};
    case kEdgeBottom:
    default:
        return {taskbar.right - w - kLeftShift, taskbar.top - visible, w, visible};
    }
}

} // namespace DLG_UI
