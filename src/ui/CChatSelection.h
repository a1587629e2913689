#pragma once

#include "chat/CChatTranscript.h"

#include <QPair>
#include <QPoint>
#include <QString>

#include <functional>

namespace DLG_UI {

class CChatLayoutCache;

// The selected text of a transcript: from a character of one item to a character of
// another, in either order, and the text that goes to the clipboard. Messages and member
// lines hold text; date lines, file items and request boxes are passed over.
class CChatSelection
{
public:
    using CHATITEM = CChatTranscript::CHATITEM;

    // The place before character pos of the item at index.
    struct SPosition
    {
        const CHATITEM* item = nullptr;
        int index = -1;
        int pos = 0;
    };

    // scrollPos and viewWidth are the view's, read when a point is tested: laying out the
    // text under the point may change the content height, and with it the scroll position.
    CChatSelection(const CChatTranscript& items, CChatLayoutCache& layouts, std::function<int()> scrollPos,
                   std::function<int()> viewWidth);

    static bool HasText(const CHATITEM& item);
    static int TextLength(const CHATITEM& item) { return int(item.strText.size()); }

    // The item and character under a point of the view. Above a text is its start,
    // below it its end; a member line is taken whole or not at all.
    SPosition HitTest(const QPoint& point);

    // A drag of the mouse: the press starts it, each move and the release extend it.
    void StartDrag(const SPosition& at);
    void DragTo(const SPosition& at) { m_end = at; }
    void EndDrag(const SPosition& at);
    bool IsDragging() const { return m_bDragging; }

    // The whole text of one item; false (and nothing changed) when it has none.
    bool SelectWhole(const SPosition& at);
    // From the first character of the first item to the last of the last; false when
    // there are no items.
    bool SelectAll();
    // Nothing selected (a drag under way goes on).
    void Clear() { m_start = m_end = {}; }
    // Nothing selected and no drag.
    void Reset();

    // The selected characters of the item at index, [from, to); empty when none.
    QPair<int, int> Range(const CHATITEM& item, int index) const;
    // One line per item with selected text, each ending in "\r\n"; a cut message
    // selected whole gives its whole text. names: a line that starts at the first
    // character of a message starts with its sender's name and ": ".
    QString Text(bool names) const;

private:
    const CChatTranscript& m_items;
    CChatLayoutCache& m_layouts;
    std::function<int()> m_scrollPos;
    std::function<int()> m_viewWidth;
    SPosition m_start;
    SPosition m_end;
    bool m_bDragging = false;
};

} // namespace DLG_UI
