/*
 * Lays out and measures the texts of transcript messages so the view can place and draw them. Font
 * details are kept per face and size, and QTextLayouts per item address in a bounded cache that
 * belongs to one text width. UseWidth drops every layout and makes the transcript forget its
 * measures whenever that width changes. Layout calls UseWidth first, so a new view width is caught
 * before any cached layout is returned. The first layout of an item writes its size back to the
 * transcript through SetMeasured; until then Estimate supplies a height.
 */
#include "CChatLayoutCache.h"

#include <QFontMetricsF>
#include <QTextLine>
#include <QTextOption>

#include <cmath>
#include <memory>

namespace DLG_UI {

CChatLayoutCache::CChatLayoutCache(CChatTranscript& items) : m_items(items) {}

void CChatLayoutCache::SetFontFamily(const QString& family)
{
    m_strFontFamily = family;
    // A new default face changes the font of every item without a face of its own, so cached font
    // details, layouts and measures are all stale.
    m_fonts.clear();
    m_layouts.clear();
    m_items.ForgetMeasures();
}

int CChatLayoutCache::TextWidth(int viewWidth)
{
    // The text is kTextMargin narrower than the view but never under twice kMinTextWidth (24), so
    // a very narrow view still lays out at 24.
    return std::max(kMinTextWidth * 2, viewWidth - CChatTranscript::kTextMargin);
}

void CChatLayoutCache::UseWidth(int viewWidth)
{
    const int width = TextWidth(viewWidth);
    // Only a change of the resulting text width counts: two view widths that clamp to the same
    // text width keep the cached layouts.
    if (width == m_nLaidOutWidth)
        return;
    m_layouts.clear();
    m_items.ForgetMeasures();
    m_nLaidOutWidth = width;
}

const CChatLayoutCache::SFontInfo& CChatLayoutCache::FontInfo(const CHATITEM& item)
{
    const QString& face = item.strFontFace.isEmpty() ? m_strFontFamily : item.strFontFace;
    // Items with no face of their own share entries with the family face, keyed as face, a slash
    // and the point size.
    const QString key = face + u'/' + QString::number(item.nFontSize);
    auto it = m_fonts.find(key);
    if (it == m_fonts.end()) {
        SFontInfo info;
        info.font = QFont(face);
        // A zero or negative size in the item still makes a usable one-point font.
        info.font.setPointSize(std::max(1, item.nFontSize));
        const QFontMetricsF metrics(info.font);
        info.lineHeight = metrics.height();
        // Kept at least 1 so that Estimate's division by it never divides by zero.
        info.charWidth = std::max<qreal>(1, metrics.averageCharWidth());
        it = m_fonts.insert(key, info);
    }
    return *it;
}

int CChatLayoutCache::Estimate(const CHATITEM& item, int viewWidth)
{
    // Lines by the average character width: close enough for the scroll bar until the
    // text is measured, and cheap enough for a room of thousands of messages.
    const SFontInfo& info = FontInfo(item);
    // For example, a 300-pixel text width at 7.5 pixels a character gives 40 characters a line. A
    // 90-character paragraph then counts ceil(90/40) = 3 lines, and an empty paragraph counts 1.
    const qreal perLine = std::max<qreal>(1, TextWidth(viewWidth) / info.charWidth);
    int lines = 0;
    qsizetype run = 0;
    const auto endLine = [&] { lines += std::max(1, int(std::ceil(qreal(run) / perLine))); };
    for (QChar ch : item.strText) {
        if (ch == u'\n') {
            endLine();
            run = 0;
        } else {
            ++run;
        }
    }
    endLine();
    // For example, 4 lines at a line height of 15.6 give ceil(62.4) = 63.
    return int(std::ceil(lines * info.lineHeight));
}

QString CChatLayoutCache::ShownText(const CHATITEM& item)
{
    // Line breaks of the text are line breaks of the layout; the positions stay the same.
    QString text = item.strText;
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

QTextLayout* CChatLayoutCache::Layout(const CHATITEM& item, int viewWidth)
{
    UseWidth(viewWidth);
    // The cache is keyed by the item's address and holds layouts of the current width only,
    // because UseWidth above empties it on any change.
    if (QTextLayout* cached = m_layouts.object(&item))
        return cached;

    // Plain text with the item's own font: nothing in it is markup.
    auto layout = std::make_unique<QTextLayout>(ShownText(item), FontInfo(item).font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    qreal y = 0;
    qreal textWidth = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // Every line gets the full laid-out width and is stacked from y = 0. Afterwards y is the
        // total height and textWidth the widest line.
        line.setLineWidth(m_nLaidOutWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        textWidth = std::max(textWidth, line.naturalTextWidth());
    }
    layout->endLayout();
    ++m_nLayouts;
    // Only an item not yet measured has its size recorded. A layout made again after the cache
    // dropped one leaves the stored measure as it is.
    if (!item.bMeasured)
        m_items.SetMeasured(const_cast<CHATITEM&>(item), std::ceil(textWidth), y);
    QTextLayout* raw = layout.get();
    // QCache owns the layout from here and may delete it on a later insert, so the returned
    // pointer is for use before the next call.
    m_layouts.insert(&item, layout.release());
    return raw;
}

bool CChatLayoutCache::LayOutRange(int top, int bottom, int viewWidth)
{
    bool measured = false;
    // Starts at the item holding position top (index clamped to 0) and stops at the first item
    // whose top reaches bottom.
    for (int i = std::max(0, m_items.IndexAt(top)); i < m_items.Count() && m_items.Top(i) < bottom; ++i) {
        const CHATITEM* item = m_items.At(i);
        // Only messages have text layouts. The width test catches a view width that differs from
        // the one last laid out, since Layout resets the cache for it.
        if (item->IsMessage() && (!item->bMeasured || TextWidth(viewWidth) != m_nLaidOutWidth)) {
            Layout(*item, viewWidth);
            measured = true;
        }
    }
    return measured;
}

QRectF CChatLayoutCache::TextBox(const CHATITEM& item, int y, int viewWidth)
{
    // The box is 4 wider than the text, and at least kMinTextWidth. In a 400-wide view with tw
    // 100, an own message gets x = 295, width 104 and right edge 399. Others' messages start at x
    // 37, two pixels lower.
    const qreal tw = std::max<qreal>(kMinTextWidth, item.textBox.width());
    const qreal th = item.textBox.height();
    if (item.kind == CChatTranscript::kOwnMessage)
        return {viewWidth - (tw + 5), qreal(y + 8), tw + 4, th};
    return {qreal(kOtherTextX), qreal(y + 10), tw + 4, th};
}

} // namespace DLG_UI
