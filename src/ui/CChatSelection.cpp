/*
 * Turns points of the view into item-and-character positions, and keeps a start and an end
 * position that drags, whole-item selection and select-all set. Positions hold item pointers that
 * are looked up again by IndexOf at each use, so the two ends may come in either order, and an end
 * whose item is no longer in the transcript gives no selection. Range gives each item's selected
 * characters for drawing, and Text joins them for the clipboard.
 */
#include "CChatSelection.h"

#include "CChatLayoutCache.h"

#include <QTextLine>

#include <algorithm>

namespace DLG_UI {

CChatSelection::CChatSelection(const CChatTranscript& items, CChatLayoutCache& layouts,
                               std::function<int()> scrollPos, std::function<int()> viewWidth)
    : m_items(items), m_layouts(layouts), m_scrollPos(std::move(scrollPos)), m_viewWidth(std::move(viewWidth))
{}

bool CChatSelection::HasText(const CHATITEM& item)
{
    return item.IsMessage() || item.kind == CChatTranscript::kSystemLine;
}

CChatSelection::SPosition CChatSelection::HitTest(const QPoint& point)
{
    // The view's y plus the scroll position is a y in the transcript's content; a point over no
    // item gives a negative index and an empty position with a null item.
    const int index = m_items.IndexAt(point.y() + m_scrollPos());
    if (index < 0)
        return {};
    const CHATITEM* item = m_items.At(index);
    SPosition position{item, index, 0};
    if (item->IsMessage()) {
        QTextLayout* layout = m_layouts.Layout(*item, m_viewWidth());
        // The box is placed with the scroll position read after Layout, which may have changed it.
        const QRectF box = CChatLayoutCache::TextBox(*item, m_items.Top(index) - m_scrollPos() + item->topGap,
                                                     m_viewWidth());
        const QPointF local = QPointF(point) - box.topLeft();
        if (local.y() < 0) {
            position.pos = 0;
        } else if (layout->lineCount() > 0) {
            QTextLine line = layout->lineAt(layout->lineCount() - 1);
            for (int i = 0; i < layout->lineCount(); ++i) {
                if (local.y() < layout->lineAt(i).y() + layout->lineAt(i).height()) {
                    line = layout->lineAt(i);
                    break;
                }
            }
            position.pos =
                local.y() > line.y() + line.height() ? TextLength(*item) : line.xToCursor(local.x());
        }
    } else if (item->kind == CChatTranscript::kSystemLine) {
        // A member line is taken whole: the left half of the view gives its start and the right
        // half its end.
        position.pos = point.x() < m_viewWidth() / 2 ? 0 : TextLength(*item);
    }
    return position;
}

void CChatSelection::StartDrag(const SPosition& at)
{
    m_start = m_end = at;
    m_bDragging = true;
}

void CChatSelection::EndDrag(const SPosition& at)
{
    m_bDragging = false;
    m_end = at;
}

bool CChatSelection::SelectWhole(const SPosition& at)
{
    if (!at.item || !HasText(*at.item))
        return false;
    m_start = {at.item, at.index, 0};
    m_end = {at.item, at.index, TextLength(*at.item)};
    m_bDragging = false;
    return true;
}

bool CChatSelection::SelectAll()
{
    const int count = m_items.Count();
    if (count == 0)
        return false;
    m_start = {m_items.At(0), 0, 0};
    m_end = {m_items.At(count - 1), count - 1, TextLength(*m_items.At(count - 1))};
    return true;
}

void CChatSelection::Reset()
{
    m_start = m_end = {};
    m_bDragging = false;
}

QPair<int, int> CChatSelection::Range(const CHATITEM& item, int index) const
{
    if (!m_start.item || !m_end.item || !HasText(item))
        return {0, 0};
    int a = m_items.IndexOf(m_start.item);
    int b = m_items.IndexOf(m_end.item);
    if (a < 0 || b < 0)
        return {0, 0};
    int aPos = m_start.pos;
    int bPos = m_end.pos;
    // Puts the ends in order. A start at item 5 pos 3 and an end at item 2 pos 7 give item 2 [7,
    // end), items 3 and 4 whole, and item 5 [0, 3).
    if (a > b || (a == b && aPos > bPos)) {
        std::swap(a, b);
        std::swap(aPos, bPos);
    }
    if (index < a || index > b)
        return {0, 0};
    const int from = index == a ? aPos : 0;
    const int to = index == b ? bPos : TextLength(item);
    // Clamping keeps a position that is longer than the item's current text inside it.
    return {std::clamp(from, 0, TextLength(item)), std::clamp(to, 0, TextLength(item))};
}

QString CChatSelection::Text(bool names) const
{
    if (!m_start.item || !m_end.item)
        return {};
    const int a = std::min(m_items.IndexOf(m_start.item), m_items.IndexOf(m_end.item));
    const int b = std::max(m_items.IndexOf(m_start.item), m_items.IndexOf(m_end.item));
    // If either end's item is gone its index is -1, so the minimum is negative.
    if (a < 0)
        return {};
    QString text;
    for (int i = a; i <= b; ++i) {
        const CHATITEM& item = *m_items.At(i);
        const auto [from, to] = Range(item, i);
        if (from >= to)
            continue;
        // A cut message selected whole copies whole.
        QString part = item.cut && from == 0 && to >= TextLength(item) ? item.strFullText
                                                                       : item.strText.mid(from, to - from);
        if (names && from == 0 && item.IsMessage() && !item.strSenderName.isEmpty())
            part = item.strSenderName + QLatin1String(": ") + part;
        text += part + QLatin1String("\r\n");
    }
    return text;
}

} // namespace DLG_UI
