#pragma once

#include "chat/CChatTranscript.h"

#include <QCache>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QTextLayout>

namespace DLG_UI {

// Where the texts of a transcript lie. Each message's text is laid out once per width
// (QTextLayout) and the layout kept while the item is likely to be seen again; its size
// goes to the transcript, whose prefix sums over the heights give every item's top and
// the item at a position by binary search. Items not yet laid out count with an estimate
// from the average character width.
//
// Widths are the view's width; the text box is kTextMargin narrower. Nothing here keeps
// the width between calls: a view resized while hidden lays out at its new width.
class CChatLayoutCache
{
public:
    using CHATITEM = CChatTranscript::CHATITEM;

    // Text layouts kept for items that were on screen: several screens full.
    static constexpr int kCacheSize = 600;
    // A text box is never narrower than this.
    static constexpr int kMinTextWidth = 12;
    // Where the text of others' messages starts.
    static constexpr int kOtherTextX = 37;

    explicit CChatLayoutCache(CChatTranscript& items);

    // The face of texts without one of their own: every text is measured again.
    void SetFontFamily(const QString& family);
    const QString& FontFamily() const { return m_strFontFamily; }

    // How wide texts are laid out in a view this wide.
    static int TextWidth(int viewWidth);
    // A new text width drops every layout; the last measured heights stay as estimates
    // until each text is measured again.
    void UseWidth(int viewWidth);
    // The message's text laid out (and measured when it was not), from the cache when
    // it is there.
    QTextLayout* Layout(const CHATITEM& item, int viewWidth);
    // The text height of an item not measured yet.
    int Estimate(const CHATITEM& item, int viewWidth);
    // Lays out the messages that cover content positions [top, bottom) and are not
    // measured at this width; false when there were none.
    bool LayOutRange(int top, int bottom, int viewWidth);
    // Drops the layouts (the measures stay with the items).
    void Clear() { m_layouts.clear(); }
    // Text layouts made so far.
    qint64 LayoutCount() const { return m_nLayouts; }

    // The text box of a message whose bubble starts at y in a view this wide: own
    // messages on the right, others' on the left.
    static QRectF TextBox(const CHATITEM& item, int y, int viewWidth);
    // The text as laid out: its line breaks as line separators, at the same positions.
    static QString ShownText(const CHATITEM& item);

private:
    struct SFontInfo
    {
        QFont font;
        qreal lineHeight = 0;
        qreal charWidth = 0;
    };
    const SFontInfo& FontInfo(const CHATITEM& item);

    CChatTranscript& m_items;
    QString m_strFontFamily;
    QHash<QString, SFontInfo> m_fonts;
    QCache<const CHATITEM*, QTextLayout> m_layouts{kCacheSize};
    qint64 m_nLayouts = 0;
    int m_nLaidOutWidth = -1; // the text width
};

} // namespace DLG_UI
