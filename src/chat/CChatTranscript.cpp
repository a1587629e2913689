/*
 * Keeps a chat transcript's items in one ordered list: history pages with the highest-numbered
 * page on top and each lower page below it, then live items appended at the end. Add prepares an
 * item's text, gives it an estimated height, files it under a page or the live area and, when it
 * has a number, in the message or file map. The total height is kept current on every add and
 * measure, while tops, per-item indexes and offsets, page heights and the live height are rebuilt
 * lazily by Refresh from the first stale item. Static helpers format times and date lines, find
 * links and clamp font sizes.
 */
#include "CChatTranscript.h"

#include "CLocalDay.h"
#include "IRoomWindow.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

void CChatTranscript::PrepareText(CHATITEM& item)
{
    // Once cut, the shown text ends in "..." and the whole is kept: cutting again
    // would lose the whole.
    if (item.cut)
        return;
    if (item.strText.contains(u'\r')) {
        // Pairs go first: replacing lone carriage returns first would turn each "\r\n" into two
        // line breaks.
        item.strText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        item.strText.replace(u'\r', u'\n');
    }
    // The length is taken after normalising, so a CRLF break counts as one character.
    if (item.strText.size() <= kCutLength)
        return;
    qsizetype keep = kCutLength;
    // Half a character would draw as a replacement mark.
    if (item.strText.at(keep - 1).isHighSurrogate())
        --keep;
    item.strFullText = item.strText;
    item.strText = item.strFullText.left(keep) + QLatin1String("...");
    item.cut = 1;
}

// Only message bubbles depend on the measured text height; every other kind has a fixed height,
// and a kind not listed takes no space.
int CChatTranscript::BodyHeight(const CHATITEM& item, int textHeight)
{
    switch (item.kind) {
    case kOtherMessage:
    case kOwnMessage:
        return textHeight + (item.cut ? kCutLinkHeight : 0) + kBubbleEdges;
    case kSystemLine:
        return 38;
    case kOwnFile:
    case kReceivedFile:
        return 98;
    case kRequestTwo:
    case kRequestAccept:
        return 48;
    case kDateLine:
        return 15;
    default:
        return 0;
    }
}

CChatTranscript::SUrlSpan CChatTranscript::FindUrl(QStringView text)
{
    // The earliest of the three starts: the address the reader sees first is the link.
    qsizetype start = -1;
    for (QLatin1StringView prefix :
         {QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("www.")}) {
        const qsizetype at = text.indexOf(prefix, 0, Qt::CaseInsensitive);
        if (at >= 0 && (start < 0 || at < start))
            start = at;
    }
    if (start < 0)
        return {};
    qsizetype end = start;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    return {start, end - start};
}

QUrl CChatTranscript::UrlTarget(QStringView linkText)
{
    QString text = linkText.toString();
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    return url;
}

bool CChatTranscript::NeedsDateLine(const CHATITEM* before, const CHATITEM& item)
{
    // No date line at the very top, next to another date line, or when either time is unknown
    // (zero or less).
    if (!before || before->kind == kDateLine || item.kind == kDateLine || before->time <= 0 || item.time <= 0)
        return false;
    return !CLocalDay::Same(before->time, item.time);
}

std::unique_ptr<CChatTranscript::CHATITEM> CChatTranscript::MakeDateLine(qint64 time)
{
    auto item = std::make_unique<CHATITEM>();
    item->kind = kDateLine;
    item->time = time;
    item->strText = DateLineText(time);
    return item;
}

// Sixteen dashes each side of the date as year.month.day and the locale's name of the weekday.
QString CChatTranscript::DateLineText(qint64 time)
{
    const QDate date = CLocalDay::Of(time);
    const QString rule(16, u'-');
    return rule + date.toString(u"yyyy.MM.dd") + u' ' + QLocale().dayName(date.dayOfWeek()) + rule;
}

QString CChatTranscript::TimeText(qint64 time)
{
    // Morning or afternoon first, then the hour on a 12-hour clock; the locale names the
    // halves of the day.
    const CLocalDay::SSpan& day = CLocalDay::SpanOf(time);
    QTime clock;
    // On a day exactly 24 hours long the clock is the offset from local midnight, with no zone
    // conversion; on a day the clock changed, the zone converts. Hour 13 gives 1 and hour 0 gives
    // 12, each written with two digits.
    if (day.to - day.from == 24 * 3600 * 1000) // no change of the clock that day
        clock = QTime::fromMSecsSinceStartOfDay(int(time - day.from));
    else
        clock = QDateTime::fromMSecsSinceEpoch(time, CLocalDay::Zone()).time();
    const QLocale locale;
    const QString half = clock.hour() < 12 ? locale.amText() : locale.pmText();
    int hour = clock.hour() % 12;
    if (hour == 0)
        hour = 12;
    QString text = half;
    text += u' ';
    text += QChar(u'0' + hour / 10);
    text += QChar(u'0' + hour % 10);
    text += u':';
    text += QChar(u'0' + clock.minute() / 10);
    text += QChar(u'0' + clock.minute() % 10);
    return text;
}

int CChatTranscript::ClampFontSize(int size)
{
    // 29 is kept and anything larger becomes 28: the font dialog offers 28 as its
    // largest size, and 29 is what older clients sent for it.
    if (size < kMinFontSize)
        return kMinFontSize;
    // A size above kMaxFontSize becomes one less than it, while kMaxFontSize itself passes
    // unchanged.
    if (size > kMaxFontSize)
        return kMaxFontSize - 1;
    return size;
}

// System rows get no number, so Add indexes only talk and file rows. Font face and size replace
// the defaults only when the row carries them.
std::unique_ptr<CChatTranscript::CHATITEM> CChatTranscript::FromHistoryRow(const SHistoryRow& row,
                                                                           const QString& ownKey,
                                                                           const QString& senderName,
                                                                           const QString& photo)
{
    auto item = std::make_unique<CHATITEM>();
    item->strSenderKey = row.userKey;
    item->strSenderName = senderName;
    item->strPhoto = photo;
    item->time = row.timeValue;
    item->strTimeText = TimeText(row.timeValue);
    item->strText = row.text;
    switch (row.kind) {
    case SHistoryRow::EKind::RoomIn:
    case SHistoryRow::EKind::RoomOut:
        item->kind = kSystemLine;
        break;
    case SHistoryRow::EKind::FileSend:
    case SHistoryRow::EKind::FileRev:
        // The direction comes from the row's kind, not from comparing the sender with the own
        // user.
        item->kind = row.kind == SHistoryRow::EKind::FileSend ? kOwnFile : kReceivedFile;
        item->strText = row.fileName;
        item->strNumber = row.fileKey;
        break;
    case SHistoryRow::EKind::Talk:
        item->kind = row.userKey == ownKey ? kOwnMessage : kOtherMessage;
        item->strNumber = row.number;
        if (!row.fontFace.isEmpty())
            item->strFontFace = row.fontFace;
        if (row.fontSize > 0)
            item->nFontSize = ClampFontSize(row.fontSize);
        item->colour = row.fontColour;
        item->unreadBy = row.unreadBy;
        item->readByMe = row.unreadByMe ? 0 : 1;
        break;
    }
    return item;
}

// Example with page 0 holding 3 items and page 1 holding 2: adding to page 0 puts the item at
// PageStart(0) + 3 = 5. Adding at PageCount() opens a new page above all the others.
CChatTranscript::CHATITEM* CChatTranscript::Add(std::unique_ptr<CHATITEM> item, int position)
{
    PrepareText(*item);
    if (item->kind == kOtherMessage || item->kind == kOwnMessage) {
        if (item->strText.isEmpty())
            item->strText = QStringLiteral("     "); // a bubble round nothing would have no size
        // The estimate stands until SetMeasured gives the real height; without an estimator it is
        // 16.
        item->nTextHeight = m_estimate ? m_estimate(*item) : 16;
    }
    item->bMeasured = false;

    int at = 0;
    if (position < 0 || position > PageCount()) {
        item->page = -1;
        at = Count();
        ++m_nLiveCount;
    } else {
        if (position == PageCount())
            m_pageCounts.push_back(0);
        item->page = position;
        at = PageStart(position) + m_pageCounts[size_t(position)];
        ++m_pageCounts[size_t(position)];
    }
    CHATITEM* added = item.get();
    // The total is updated at once, while tops stay stale until Refresh.
    m_nTotalHeight += added->topGap + BodyHeight(*added, added->nTextHeight);
    m_items.insert(m_items.begin() + at, std::move(item));
    // Keeps m_tops at Count() + 1 entries; Refresh fills in their values.
    m_tops.push_back(0);
    Touch(at);

    if (added->IsMessage() && !added->strNumber.isEmpty())
        m_messages.insert(added->strNumber, added);
    else if (added->IsFile() && !added->strNumber.isEmpty())
        m_files.insert(added->strNumber, added);
    return added;
}

void CChatTranscript::Clear()
{
    // m_tops keeps a single 0, the top of an empty list, so the Count() + 1 size holds.
    m_messages.clear();
    m_files.clear();
    m_items.clear();
    m_pageCounts.clear();
    m_nLiveCount = 0;
    m_tops.assign(1, 0);
    m_pageHeights.clear();
    m_nLiveHeight = 0;
    m_nDirtyFrom = 0;
    m_nTotalHeight = 0;
}

// Trusts the cached index only if that slot still holds this item; any other item gives -1.
int CChatTranscript::IndexOf(const CHATITEM* item) const
{
    if (!item)
        return -1;
    Refresh();
    const int index = item->nIndex;
    return index >= 0 && index < Count() && At(index) == item ? index : -1;
}

// Pages lie highest-first, so a page starts after every higher page. With counts [3, 2]: page 1
// starts at 0, page 0 at 2, and page -1 (the live area) at 5.
int CChatTranscript::PageStart(int page) const
{
    int start = 0;
    for (int q = PageCount() - 1; q > page; --q)
        start += m_pageCounts[size_t(q)];
    return start;
}

CChatTranscript::PAGEINFO CChatTranscript::Page(int page) const
{
    Refresh();
    return {m_pageHeights[size_t(page)], m_pageCounts[size_t(page)]};
}

int CChatTranscript::LiveHeight() const
{
    Refresh();
    return m_nLiveHeight;
}

int CChatTranscript::ContentHeight() const
{
    // Kept as items come and are measured: the scroll range needs no walk over the tops.
    return m_nTotalHeight + kBottomMargin;
}

int CChatTranscript::Top(int index) const
{
    Refresh();
    return m_tops[size_t(index)];
}

int CChatTranscript::IndexAt(int y) const
{
    if (m_items.empty())
        return -1;
    Refresh();
    // The first item whose bottom lies below y.
    const auto it = std::upper_bound(m_tops.begin() + 1, m_tops.end(), y);
    return std::min(int(it - m_tops.begin()) - 1, Count() - 1);
}

void CChatTranscript::SetMeasured(CHATITEM& item, qreal width, qreal height)
{
    item.textBox = QRectF(0, 0, width, height);
    // Rounded up: 31.2 becomes 32, and only a change in whole pixels moves the total and marks the
    // tops from this item stale.
    const int textHeight = int(std::ceil(height));
    item.bMeasured = true;
    if (textHeight == item.nTextHeight)
        return;
    m_nTotalHeight += BodyHeight(item, textHeight) - BodyHeight(item, item.nTextHeight);
    item.nTextHeight = textHeight;
    const int index = IndexOf(&item);
    if (index >= 0)
        Touch(index);
}

void CChatTranscript::ForgetMeasures()
{
    // Only the flags are cleared; the old heights stay until each item is measured again, so the
    // total does not jump.
    for (const auto& item : m_items)
        item->bMeasured = false;
}

void CChatTranscript::Refresh() const
{
    const int count = Count();
    // Also rebuilds when a page was added, even if no top is stale.
    if (m_nDirtyFrom >= count + 1 && m_pageHeights.size() == m_pageCounts.size())
        return;
    const int from = std::min(m_nDirtyFrom, count);
    // The top of the page (or live area) that holds item `from`, to give offsets.
    int blockTop = 0;
    int blockPage = from < count ? At(from)->page : -2;
    if (from < count) {
        // Offsets are measured from the top of the item's own page or of the live area.
        int start = blockPage < 0 ? PageStart(-1) : PageStart(blockPage);
        blockTop = m_tops[size_t(start)];
    }
    for (int i = from; i < count; ++i) {
        CHATITEM& item = *m_items[size_t(i)];
        if (item.page != blockPage) {
            blockPage = item.page;
            blockTop = m_tops[size_t(i)];
        }
        item.nIndex = i;
        item.offset = m_tops[size_t(i)] - blockTop;
        m_tops[size_t(i) + 1] = m_tops[size_t(i)] + item.topGap + BodyHeight(item, item.nTextHeight);
    }
    // count + 1 means no entry is stale.
    m_nDirtyFrom = count + 1;

    m_pageHeights.assign(m_pageCounts.size(), 0);
    int start = 0;
    // Walks the pages in list order, highest first: with counts [3, 2], page 1 spans tops 0 to 2
    // and page 0 spans 2 to 5, and the live area runs from there to the end.
    for (int page = PageCount() - 1; page >= 0; --page) {
        const int end = start + m_pageCounts[size_t(page)];
        m_pageHeights[size_t(page)] = m_tops[size_t(end)] - m_tops[size_t(start)];
        start = end;
    }
    m_nLiveHeight = m_tops[size_t(count)] - m_tops[size_t(start)];
}
