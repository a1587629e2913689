#include "COChatView.h"

#include "COChatViewLastMessage.h"
#include "CTalkListDelegate.h"
#include "app/CMainData.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLine>

#include <array>
#include <cmath>

namespace DLG_UI {

namespace {

using CHATITEM = CChatTranscript::CHATITEM;

// The nine pieces of a bubble, in drawing order: top row, middle row, bottom row.
const std::array<QString, 9> kOwnPieces = {
    QStringLiteral("corner1-1.png"), QStringLiteral("middle- top .png"),
    QStringLiteral("corner1-2.png"), QStringLiteral("middle- left.png"),
    QStringLiteral("middle.png"),    QStringLiteral("middle- right.png"),
    QStringLiteral("corner2-1.png"), QStringLiteral("middle- lower .png"),
    QStringLiteral("corner2-2.png"),
};
const std::array<QString, 9> kOtherPieces = {
    QStringLiteral("incorner1-1.png"), QStringLiteral("inmiddle-top.png"),
    QStringLiteral("incorner1-2.png"), QStringLiteral("inmiddle-left.png"),
    QStringLiteral("inmiddle.png"),    QStringLiteral("inmiddle-right.png"),
    QStringLiteral("incorner2-1.png"), QStringLiteral("inmiddle-lower.png"),
    QStringLiteral("incorner2-2.png"),
};

// A bubble's text starts this far right of its top-left corner piece (others' side).
constexpr int kOtherCornerX = 31;
constexpr int kOtherTextX = CChatLayoutCache::kOtherTextX;
// Member lines are small bubbles further left.
constexpr int kSystemShift = -25;
constexpr int kSystemTextHeight = 20;
constexpr int kPhotoSide = 27;
constexpr int kMinTextWidth = CChatLayoutCache::kMinTextWidth;
constexpr QSize kFileBox(160, 80);
constexpr QSize kRequestBox(250, 30);

// Where the nine pieces go for a text box of tw by th whose left edge is textX.
std::array<QRectF, 9> BubblePieces(bool own, qreal textX, qreal y, qreal tw, qreal th)
{
    if (own) {
        const qreal x = textX;
        return {{
            {x - 6, y, 12, 9},
            {x + 6, y, tw - 12 + 4, 9},
            {x - 6 + tw, y, 12, 9},
            {x - 2, y + 9, 12, th + 4},
            {x + 6, y + 9, tw - 12, th + 4},
            {x - 10 + tw, y + 9, 12, th + 4},
            {x - 6, y + 9 + th, 12, 9},
            {x + 6, y + 9 + th, tw - 12 + 8, 9},
            {x - 6 + tw, y + 9 + th, 12, 9},
        }};
    }
    const qreal l = textX - (kOtherTextX - kOtherCornerX);
    return {{
        {l, y, 12, 9},
        {l + 12, y, tw - 12 + 4, 9},
        {tw + l, y, 12, 9},
        {l + 4, y + 9, 12, th + 4},
        {l + 12, y + 9, tw - 12, th + 4},
        {tw + l - 4, y + 9, 12, th + 4},
        {l - 4, y + 9 + th, 12, 9},
        {l + 8, y + 9 + th, tw - 12 + 8, 9},
        {tw + l, y + 9 + th, 12, 9},
    }};
}

QColor Rgb(unsigned rgb)
{
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

// The character rectangles of [from, to) in a laid-out text at origin.
QList<QRectF> SpanRects(const QTextLayout& layout, const QPointF& origin, int from, int to)
{
    QList<QRectF> rects;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int a = std::max(from, line.textStart());
        const int b = std::min(to, line.textStart() + line.textLength());
        if (a >= b)
            continue;
        const qreal x1 = line.cursorToX(a);
        const qreal x2 = line.cursorToX(b);
        rects << QRectF(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1),
                        line.height());
    }
    return rects;
}

} // namespace

COChatView::COChatView(CMainData& data, QWidget* parent)
    : QAbstractScrollArea(parent), m_data(data),
      m_selection(
          m_items, m_layouts, [this] { return ScrollPos(); }, [this] { return viewport()->width(); })
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(kLineStep);
    SetFontFamily(QApplication::font().family());
    m_items.SetEstimate(
        [this](const CHATITEM& item) { return m_layouts.Estimate(item, viewport()->width()); });

    m_pStrip = new COChatViewLastMessage(viewport());
    connect(m_pStrip, &COChatViewLastMessage::clicked, this, &COChatView::ScrollToBottom);

    // Scroll-bar actions: at the top they ask for older messages; moving away from the
    // end holds the view, reaching it again lets new items scroll it.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
        QScrollBar* bar = verticalScrollBar();
        if (bar->value() == 0)
            emit topReached();
        m_bHeld = bar->sliderPosition() < bar->maximum();
        if (!m_bHeld)
            Release();
    });

    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        m_nFrame = (m_nFrame + 1) % kFrames;
        viewport()->update(0, 3, viewport()->width(), 22);
    });
    m_limitTimer.setSingleShot(true);
    connect(&m_limitTimer, &QTimer::timeout, this, &COChatView::StopLoading);
}

COChatView::~COChatView() = default;

void COChatView::SetFontFamily(const QString& family)
{
    m_nameFont = QFont(family);
    m_nameFont.setPointSize(8);
    m_timeFont = QFont(family);
    m_timeFont.setPointSize(6);
    m_unreadFont = QFont(family);
    m_unreadFont.setPointSize(7);
    m_layouts.SetFontFamily(family);
    viewport()->update();
}

// ---- items -----------------------------------------------------------------------------

COChatView::CHATITEM* COChatView::AddItem(std::unique_ptr<CHATITEM> item, int position, bool scrollToBottom)
{
    const SAnchor anchor = CaptureAnchor();
    const bool live = position < 0 || position > m_items.PageCount();
    CHATITEM* added = m_items.Add(std::move(item), position);
    AfterAdd(added, anchor, scrollToBottom, live);
    return added;
}

COChatView::CHATITEM* COChatView::AddMessage(std::unique_ptr<CHATITEM> item, bool scrollToBottom)
{
    const SAnchor anchor = CaptureAnchor();
    const CHATITEM* last = ItemCount() > 0 ? ItemAt(ItemCount() - 1) : nullptr;
    if (CChatTranscript::NeedsDateLine(last, *item))
        m_items.Add(CChatTranscript::MakeDateLine(item->time), -1);
    CHATITEM* added = m_items.Add(std::move(item), -1);
    AfterAdd(added, anchor, scrollToBottom, true);
    return added;
}

void COChatView::InsertPage(std::vector<std::unique_ptr<CHATITEM>> items, bool oldest)
{
    CHATITEM* below = ItemCount() > 0 ? ItemAt(0) : nullptr;
    if (items.empty() && (!oldest || !below || below->kind == CChatTranscript::kDateLine))
        return;
    // The first page of a new transcript shows its newest messages.
    const SAnchor anchor = below ? CaptureAnchor() : SAnchor{nullptr, 0, true};
    const int page = m_items.PageCount();
    const CHATITEM* previous = nullptr;
    if (oldest) {
        const qint64 time = items.empty() ? below->time : items.front()->time;
        if (items.empty() || items.front()->kind != CChatTranscript::kDateLine)
            previous = m_items.Add(CChatTranscript::MakeDateLine(time), page);
    }
    for (auto& item : items) {
        if (CChatTranscript::NeedsDateLine(previous, *item))
            m_items.Add(CChatTranscript::MakeDateLine(item->time), page);
        previous = m_items.Add(std::move(item), page);
    }
    if (below && CChatTranscript::NeedsDateLine(previous, *below))
        m_items.Add(CChatTranscript::MakeDateLine(below->time), page);
    RestoreAnchor(anchor);
    viewport()->update();
}

void COChatView::AfterAdd(const CHATITEM* item, const SAnchor& anchor, bool scrollToBottom, bool live)
{
    // Only what arrives at the bottom concerns the hold: the user's own message (or a
    // member line, a file) takes the view back to the end; another member's message
    // shows in the strip while the user reads further up.
    if (live) {
        if (item->kind != CChatTranscript::kOtherMessage) {
            Release();
        } else if (m_bHeld) {
            QPixmap photo(kPhotoSide, kPhotoSide);
            photo.fill(Qt::transparent);
            {
                QPainter p(&photo);
                DrawPhoto(p, item->strPhoto, QRect(0, 0, kPhotoSide, kPhotoSide));
            }
            m_pStrip->SetMessage(photo, item->strSenderName, item->strText);
            m_pStrip->Place(viewport()->size());
            m_pStrip->show();
            m_pStrip->raise();
        } else {
            m_pStrip->hide();
        }
    }
    if (scrollToBottom && !m_bHeld) {
        UpdateRange();
        SetPos(verticalScrollBar()->maximum());
    } else {
        RestoreAnchor(anchor);
    }
    viewport()->update();
}

void COChatView::Clear()
{
    m_layouts.Clear();
    m_links.clear();
    m_drawn.clear();
    m_selection.Reset();
    m_items.Clear();
    Release();
    UpdateRange();
    SetPos(0);
    viewport()->update();
}

bool COChatView::AnyTransferActive() const
{
    for (int i = 0; i < ItemCount(); ++i) {
        const CHATITEM* item = ItemAt(i);
        if (item->IsFile() && item->fileState == CChatTranscript::kFileTransferring)
            return true;
    }
    return false;
}

// ---- read marks --------------------------------------------------------------------------

void COChatView::SetUnread(const QString& number, const QStringList& userKeys)
{
    if (CHATITEM* item = FindByNumber(number)) {
        item->unreadBy = userKeys;
        viewport()->update();
    }
}

void COChatView::MarkRead(const QString& number, const QString& userKey)
{
    CHATITEM* item = FindByNumber(number);
    if (!item)
        return;
    item->unreadBy.removeAll(userKey);
    if (userKey == m_data.m_session.OwnKey())
        item->readByMe = 1;
    viewport()->update();
}

void COChatView::MarkReadUntil(const QString& userKey, qint64 time)
{
    const bool own = userKey == m_data.m_session.OwnKey();
    for (int i = 0; i < ItemCount(); ++i) {
        CHATITEM* item = ItemAt(i);
        if (!item->IsMessage() || item->time > time)
            continue;
        item->unreadBy.removeAll(userKey);
        if (own)
            item->readByMe = 1;
    }
    viewport()->update();
}

// ---- scrolling ---------------------------------------------------------------------------

int COChatView::ViewHeight() const
{
    return viewport()->height();
}

int COChatView::ScrollPos() const
{
    // Content shorter than the screen is drawn from the top.
    if (m_items.ContentHeight() <= ViewHeight())
        return 0;
    return verticalScrollBar()->value();
}

void COChatView::SetPos(int pos)
{
    verticalScrollBar()->setValue(pos);
}

void COChatView::UpdateRange()
{
    const int content = m_items.ContentHeight();
    const int height = ViewHeight();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(height);
    bar->setRange(0, std::max(0, content - height));
    // The bar shows once the content (almost) fills the screen. Changing it resizes the
    // screen, which must not happen while painting it.
    const Qt::ScrollBarPolicy policy =
        content + 10 >= height ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (policy == verticalScrollBarPolicy())
        return;
    if (m_bPainting)
        QMetaObject::invokeMethod(
            this, [this] { UpdateRange(); }, Qt::QueuedConnection);
    else
        setVerticalScrollBarPolicy(policy);
}

COChatView::SAnchor COChatView::CaptureAnchor() const
{
    if (ItemCount() == 0)
        return {};
    const QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() >= bar->maximum())
        return {nullptr, 0, true};
    // What the user is reading: the first item on screen whose height is known. Items
    // that have just come into view may still change their height and grow upwards.
    const int pos = ScrollPos();
    const int first = m_items.IndexAt(pos);
    int index = first;
    while (index < ItemCount() && m_items.Top(index) < pos + ViewHeight() && ItemAt(index)->IsMessage() &&
           !ItemAt(index)->bMeasured)
        ++index;
    if (index >= ItemCount() || m_items.Top(index) >= pos + ViewHeight())
        index = first;
    return {m_items.At(index), pos - m_items.Top(index), false};
}

void COChatView::RestoreAnchor(const SAnchor& anchor)
{
    UpdateRange();
    if (anchor.bottom) {
        SetPos(verticalScrollBar()->maximum());
    } else if (anchor.item) {
        const int index = m_items.IndexOf(anchor.item);
        if (index >= 0)
            SetPos(m_items.Top(index) + anchor.delta);
    }
}

void COChatView::Release()
{
    m_bHeld = false;
    m_pStrip->Clear();
    m_pStrip->hide();
}

void COChatView::UpdateHold()
{
    const QScrollBar* bar = verticalScrollBar();
    m_bHeld = bar->value() < bar->maximum();
    if (!m_bHeld)
        Release();
}

void COChatView::ScrollToBottom()
{
    Release();
    UpdateRange();
    SetPos(verticalScrollBar()->maximum());
    viewport()->update();
}

bool COChatView::IsAtBottom() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void COChatView::ScrollToItem(const CHATITEM* item, int margin)
{
    const int index = m_items.IndexOf(item);
    if (index < 0)
        return;
    UpdateRange();
    SetPos(m_items.Top(index) - margin);
    viewport()->update();
}

void COChatView::scrollContentsBy(int, int)
{
    if (!m_bPainting)
        viewport()->update();
}

bool COChatView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        m_pStrip->Place(viewport()->size());
        // A new width wraps every text anew; the item being read stays in place.
        const SAnchor anchor = CaptureAnchor();
        m_layouts.UseWidth(viewport()->width());
        RestoreAnchor(anchor);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void COChatView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    const int target = verticalScrollBar()->value() - delta / kWheelDivisor;
    SetPos(target);
    if (target < 1)
        emit topReached();
    UpdateHold();
    event->accept();
}

// ---- layout ------------------------------------------------------------------------------

void COChatView::LayOutVisible()
{
    // Measuring changes heights, heights move items in or out of the screen: repeat
    // until everything on screen is measured. Each round measures at least one item.
    for (int round = 0; round < 64; ++round) {
        const SAnchor anchor = CaptureAnchor();
        const int pos = ScrollPos();
        if (!m_layouts.LayOutRange(pos, pos + ViewHeight(), viewport()->width()))
            return;
        RestoreAnchor(anchor);
    }
}

// ---- painting ----------------------------------------------------------------------------

const QPixmap& COChatView::Image(const QString& name)
{
    // Read once: the same few files are drawn many times a frame.
    auto it = m_images.find(name);
    if (it == m_images.end())
        it = m_images.insert(name, QPixmap(m_data.ImagePath(CImageFolders::ChatView, name)));
    return *it;
}

void COChatView::DrawPhoto(QPainter& p, const QString& path, const QRect& rect)
{
    const qreal ratio = viewport()->devicePixelRatioF();
    const int side = int(std::ceil(rect.width() * ratio));
    const QString key = path + u'#' + QString::number(side);
    QPixmap* circle = m_photos.object(key);
    if (!circle) {
        QImage photo;
        if (!path.isEmpty()) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            photo = reader.read();
        }
        if (photo.isNull())
            photo = CTalkListDelegate::DefaultPerson(side);
        const QImage scaled =
            photo.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QImage cut(side, side, QImage::Format_ARGB32_Premultiplied);
        cut.fill(Qt::transparent);
        {
            QPainter painter(&cut);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            QBrush brush(scaled);
            brush.setTransform(
                QTransform::fromTranslate((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0));
            painter.setBrush(brush);
            painter.drawEllipse(QRectF(0, 0, side, side));
        }
        circle = new QPixmap(QPixmap::fromImage(std::move(cut)));
        circle->setDevicePixelRatio(ratio);
        m_photos.insert(key, circle);
    }
    p.drawPixmap(rect.topLeft(), *circle);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Rgb(kOutlineColour), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
}

void COChatView::DrawBubble(QPainter& p, bool own, const QRectF& text, int y)
{
    const qreal tw = text.width() - 4;
    const auto& names = own ? kOwnPieces : kOtherPieces;
    const auto rects = BubblePieces(own, text.x(), y, tw, text.height());
    for (size_t i = 0; i < names.size(); ++i) {
        const QPixmap& piece = Image(names[i]);
        if (!piece.isNull() && rects[i].width() > 0 && rects[i].height() > 0)
            p.drawPixmap(rects[i], piece, piece.rect());
    }
}

void COChatView::DrawMessage(QPainter& p, const CHATITEM& item, int y, bool runStart)
{
    const bool own = item.kind == CChatTranscript::kOwnMessage;
    QTextLayout* layout = m_layouts.Layout(item, viewport()->width());
    const QRectF box = CChatLayoutCache::TextBox(item, y, viewport()->width());
    QRectF bubble = box;
    if (item.cut)
        bubble.setHeight(box.height() + CChatTranscript::kCutLinkHeight);
    DrawBubble(p, own, bubble, y);

    if (!own && runStart) {
        p.setFont(m_nameFont);
        p.setPen(Rgb(kGreyText));
        p.drawText(QRect(0, y - 13, viewport()->width() - 10, 13),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.strSenderName);
        DrawPhoto(p, item.strPhoto, QRect(2, y + 4, kPhotoSide, kPhotoSide));
    }

    // The text: the web link on light blue, underlined; selected characters white on blue.
    QList<QTextLayout::FormatRange> formats;
    // Only what opens as a web address is drawn as one.
    const CChatTranscript::SUrlSpan url = CChatTranscript::FindUrl(item.strText);
    const QPointF origin = box.topLeft();
    if (url.IsValid() &&
        CChatTranscript::UrlTarget(QStringView(item.strText).mid(url.start, url.length)).isValid()) {
        QTextLayout::FormatRange range;
        range.start = int(url.start);
        range.length = int(url.length);
        range.format.setBackground(Rgb(kLinkBackground));
        range.format.setForeground(Rgb(kLinkColour));
        range.format.setFontUnderline(true);
        formats << range;
        m_links.push_back({kLinkUrl, &item,
                           SpanRects(*layout, origin, range.start, range.start + range.length),
                           item.strText.mid(url.start, url.length)});
    }
    const int index = m_items.IndexOf(&item);
    const auto [from, to] = m_selection.Range(item, index);
    if (from < to) {
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setBackground(Rgb(kSelectionBackground));
        range.format.setForeground(Qt::white);
        formats << range;
    }
    p.setPen(Rgb(item.colour));
    layout->draw(&p, origin, formats);

    if (item.cut) {
        const QString caption = m_data.Text(QStringLiteral("BIGMESSAGEVIEW"));
        p.setFont(m_nameFont);
        const QFontMetrics metrics(m_nameFont);
        const QRectF link(own ? box.x() + 3 : 40, box.bottom() + 2, metrics.horizontalAdvance(caption) + 2,
                          metrics.height());
        p.setPen(Rgb(kLinkColour));
        QFont underlined = m_nameFont;
        underlined.setUnderline(true);
        p.setFont(underlined);
        p.drawText(link, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        m_links.push_back({kLinkWholeMessage, &item, {link}, {}});
    }

    const qreal bottom = box.bottom();
    const qreal right = box.right();
    if (!item.unreadBy.isEmpty()) {
        p.setFont(m_unreadFont);
        p.setPen(Rgb(kUnreadColour));
        const QString count = QString::number(item.unreadBy.size());
        if (own)
            p.drawText(QRectF(box.x() - 27, bottom - 12, 22, 11), Qt::AlignRight | Qt::AlignVCenter, count);
        else
            p.drawText(QRectF(right + 5, bottom - 12, 30, 11), Qt::AlignLeft | Qt::AlignVCenter, count);
    }
    p.setFont(m_timeFont);
    p.setPen(Rgb(kGreyText));
    if (own)
        p.drawText(QRectF(box.x() - 49, bottom, 44, 10), Qt::AlignRight | Qt::AlignVCenter, item.strTimeText);
    else
        p.drawText(QRectF(right + 5, bottom, 60, 10), Qt::AlignLeft | Qt::AlignVCenter, item.strTimeText);
}

void COChatView::DrawSystemLine(QPainter& p, const CHATITEM& item, int y)
{
    const QFontMetrics metrics(m_nameFont);
    const int textX = kOtherTextX + kSystemShift;
    const int room = std::max(kMinTextWidth, viewport()->width() - textX - 20);
    const QString text = metrics.elidedText(item.strText, Qt::ElideRight, room);
    const int tw = std::max(kMinTextWidth, metrics.horizontalAdvance(text) + 4);
    const QRectF box(textX, y + 9, tw + 4, kSystemTextHeight);
    DrawBubble(p, false, box, y);
    const int index = m_items.IndexOf(&item);
    const auto [from, to] = m_selection.Range(item, index);
    p.setFont(m_nameFont);
    if (from < to) {
        p.fillRect(box.adjusted(0, 2, -4, -2), Rgb(kSelectionBackground));
        p.setPen(Qt::white);
    } else {
        p.setPen(Rgb(kGreyText));
    }
    p.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void COChatView::DrawDateLine(QPainter& p, const CHATITEM& item, int y)
{
    p.setFont(m_nameFont);
    p.setPen(Rgb(kGreyText));
    p.drawText(QRect(12, y - 5, std::max(0, viewport()->width() - 24), 15),
               Qt::AlignCenter | Qt::TextSingleLine, item.strText);
}

void COChatView::DrawButtons(QPainter& p, const CHATITEM& item, const QRect& area,
                             const QList<QPair<int, QString>>& buttons)
{
    if (buttons.isEmpty())
        return;
    const int gap = 4;
    const int width = (area.width() - gap * (int(buttons.size()) - 1)) / int(buttons.size());
    // Three captions share 148 pixels: the small font.
    p.setFont(m_unreadFont);
    const QFontMetrics metrics(m_unreadFont);
    for (int i = 0; i < buttons.size(); ++i) {
        const QRect button(area.x() + i * (width + gap), area.y(), width, area.height());
        p.setPen(Rgb(kOutlineColour));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setPen(Rgb(0x2F6FEB));
        p.drawText(button, Qt::AlignCenter | Qt::TextSingleLine,
                   metrics.elidedText(buttons[i].second, Qt::ElideRight, width - 4));
        m_links.push_back({buttons[i].first, &item, {QRectF(button)}, {}});
    }
}

void COChatView::DrawFileItem(QPainter& p, const CHATITEM& item, int y)
{
    const bool own = item.kind == CChatTranscript::kOwnFile;
    const QRect box(own ? viewport()->width() - kFileBox.width() - 10 : kOtherTextX, y + 9, kFileBox.width(),
                    kFileBox.height());
    p.setPen(Rgb(kOutlineColour));
    p.setBrush(Rgb(0xF7F9FB));
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    const QString suffix = QFileInfo(item.strText).suffix().toLower();
    const QPixmap icon(m_data.ImagePath(CImageFolders::FileTypes, suffix + QStringLiteral(".png")));
    if (!icon.isNull())
        p.drawPixmap(QRect(box.x() + 8, box.y() + 8, 32, 32), icon);

    const QFontMetrics metrics(m_nameFont);
    const int textWidth = box.width() - 54;
    p.setFont(m_nameFont);
    p.setPen(Qt::black);
    p.drawText(QRect(box.x() + 46, box.y() + 8, textWidth, 16),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               metrics.elidedText(item.strText, Qt::ElideMiddle, textWidth));
    QString state;
    switch (item.fileState) {
    case CChatTranscript::kFileOffered:
        state = own ? m_data.Text(QStringLiteral("FILE_WAITING")) : QString();
        break;
    case CChatTranscript::kFileDone:
        state = m_data.Text(QStringLiteral("FILE_COMPLETE"));
        break;
    case CChatTranscript::kFileStopped:
        state = m_data.Text(QStringLiteral("FILE_CANCELED"));
        break;
    default:
        break;
    }
    p.setPen(Rgb(kGreyText));
    p.drawText(QRect(box.x() + 46, box.y() + 24, textWidth, 16),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               metrics.elidedText(state, Qt::ElideRight, textWidth));

    QList<QPair<int, QString>> buttons;
    const auto text = [this](const char* key) { return m_data.Text(QString::fromLatin1(key)); };
    if (own) {
        if (item.fileState == CChatTranscript::kFileOffered ||
            item.fileState == CChatTranscript::kFileTransferring)
            buttons << qMakePair(int(kLinkCancelSend), text("FILE_CALCLE"));
    } else {
        switch (item.fileState) {
        case CChatTranscript::kFileOffered:
            buttons << qMakePair(int(kLinkAccept), text("FILE_ACCEPT"))
                    << qMakePair(int(kLinkSaveAs), text("FILE_SAVEAS"))
                    << qMakePair(int(kLinkRefuse), text("FILE_REBUFF"));
            break;
        case CChatTranscript::kFileDone:
            buttons << qMakePair(int(kLinkOpenFolder), text("FILE_OPENFOLDER"))
                    << qMakePair(int(kLinkOpenFile), text("FILE_OPEN"));
            break;
        case CChatTranscript::kFileStopped:
            buttons << qMakePair(int(kLinkAccept), text("FILE_REACCEPT"));
            break;
        default:
            break;
        }
    }
    DrawButtons(p, item, QRect(box.x() + 6, box.bottom() - 26, box.width() - 12, 20), buttons);
}

void COChatView::DrawRequest(QPainter& p, const CHATITEM& item, int y)
{
    const QRect box(kOtherTextX, y + 9, kRequestBox.width(), kRequestBox.height());
    p.setPen(Rgb(kOutlineColour));
    p.setBrush(Rgb(0xF7F9FB));
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QList<QPair<int, QString>> buttons;
    if (item.kind == CChatTranscript::kRequestAccept) {
        buttons << qMakePair(int(kLinkRequestAccept), m_data.Text(QStringLiteral("F_ACCEPT")));
    } else {
        buttons << qMakePair(int(kLinkRequestYes), m_data.Text(QStringLiteral("F_ACCEPT")))
                << qMakePair(int(kLinkRequestNo), m_data.Text(QStringLiteral("F_CANCLE")));
    }
    const int buttonsWidth = 58 * int(buttons.size());
    const QFontMetrics metrics(m_nameFont);
    const int textWidth = box.width() - buttonsWidth - 16;
    p.setFont(m_nameFont);
    p.setPen(Qt::black);
    p.drawText(QRect(box.x() + 6, box.y(), textWidth, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               metrics.elidedText(item.strText, Qt::ElideRight, textWidth));
    DrawButtons(p, item, QRect(box.right() - buttonsWidth - 4, box.y() + 5, buttonsWidth, 20), buttons);
}

void COChatView::DrawItem(QPainter& p, int index, int y, bool runStart)
{
    const CHATITEM& item = *ItemAt(index);
    switch (item.kind) {
    case CChatTranscript::kOtherMessage:
    case CChatTranscript::kOwnMessage:
        DrawMessage(p, item, y, runStart);
        break;
    case CChatTranscript::kSystemLine:
        DrawSystemLine(p, item, y);
        break;
    case CChatTranscript::kOwnFile:
    case CChatTranscript::kReceivedFile:
        DrawFileItem(p, item, y);
        break;
    case CChatTranscript::kRequestTwo:
    case CChatTranscript::kRequestAccept:
        DrawRequest(p, item, y);
        break;
    case CChatTranscript::kDateLine:
        DrawDateLine(p, item, y);
        break;
    default:
        break;
    }
}

void COChatView::paintEvent(QPaintEvent* event)
{
    m_bPainting = true;
    LayOutVisible();

    QPainter p(viewport());
    p.fillRect(event->rect(), Qt::white);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int pos = ScrollPos();
    const int width = viewport()->width();
    const int height = ViewHeight();
    m_links.clear();
    m_drawn.clear();

    // The first item on screen by binary search over the tops, then down the screen.
    const int first = m_items.IndexAt(pos);
    for (int i = std::max(0, first); first >= 0 && i < ItemCount(); ++i) {
        const int top = m_items.Top(i) - pos;
        if (top > height)
            break;
        const CHATITEM* item = ItemAt(i);
        const bool runStart = i == first || ItemAt(i - 1)->strSenderKey != item->strSenderKey ||
                              ItemAt(i - 1)->kind != CChatTranscript::kOtherMessage;
        DrawItem(p, i, top + item->topGap, runStart);
        if (item->CountsAsRead() && event->rect().intersects(QRect(0, top, width, m_items.Height(i))))
            m_drawn << item;
    }

    if (m_nFrame >= 0 && m_nFrame < kFrames) {
        const QPixmap& frame = Image(QStringLiteral("load-%1.png").arg(m_nFrame + 1));
        p.drawPixmap(QRect(width / 2 - 10, 3, 20, 20), frame);
    }
    p.end();
    m_bPainting = false;
    if (!m_drawn.isEmpty())
        emit itemsDrawn(m_drawn);
}

QRect COChatView::ItemRect(const CHATITEM* item) const
{
    const int index = m_items.IndexOf(item);
    if (index < 0)
        return {};
    return {0, m_items.Top(index) - ScrollPos(), viewport()->width(), m_items.Height(index)};
}

QRectF COChatView::TextRect(const CHATITEM* item)
{
    const int index = m_items.IndexOf(item);
    if (index < 0 || !item->IsMessage())
        return {};
    m_layouts.Layout(*item, viewport()->width());
    return CChatLayoutCache::TextBox(*item, m_items.Top(index) - ScrollPos() + item->topGap,
                                     viewport()->width());
}

// ---- loading animation -------------------------------------------------------------------

void COChatView::StartLoading()
{
    m_nFrame = 0;
    m_frameTimer.start(m_animation.frameMs);
    m_limitTimer.start(m_animation.limitMs);
    viewport()->update(0, 3, viewport()->width(), 22);
}

void COChatView::StopLoading()
{
    m_nFrame = kNoFrame;
    m_frameTimer.stop();
    m_limitTimer.stop();
    viewport()->update(0, 3, viewport()->width(), 22);
}

// ---- selection ---------------------------------------------------------------------------

bool COChatView::HasSelection() const
{
    return !SelectedText().isEmpty();
}

void COChatView::ClearSelection()
{
    m_selection.Clear();
    viewport()->update();
}

void COChatView::SelectAll()
{
    if (m_selection.SelectAll())
        viewport()->update();
}

QString COChatView::SelectedText() const
{
    return m_selection.Text(m_data.m_setting.m_bTalkUserCopy);
}

void COChatView::CopySelection() const
{
    const QString text = SelectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

std::unique_ptr<QMenu> COChatView::CreateContextMenu(QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    QAction* copy =
        menu->addAction(m_data.Text(QStringLiteral("CHATVIEW_COPY")), this, &COChatView::CopySelection);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(HasSelection());
    QAction* all =
        menu->addAction(m_data.Text(QStringLiteral("CHATVIEW_SELECTALL")), this, &COChatView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(ItemCount() > 0);
    return menu;
}

void COChatView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_pressPoint = event->position().toPoint();
    m_selection.StartDrag(HitTest(m_pressPoint));
    viewport()->update();
}

void COChatView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selection.IsDragging())
        return;
    m_selection.DragTo(HitTest(event->position().toPoint()));
    viewport()->update();
}

void COChatView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_selection.IsDragging())
        return;
    const QPoint point = event->position().toPoint();
    m_selection.EndDrag(HitTest(point));
    viewport()->update();
    // A click on a link: pressed and released on the same link (a drag that ends on
    // a link selects text and opens nothing).
    for (const LINK& link : m_links) {
        const auto hit = [&](const QPoint& at) {
            return std::any_of(link.rects.begin(), link.rects.end(),
                               [&](const QRectF& r) { return r.contains(at); });
        };
        if (!hit(point) || !hit(m_pressPoint))
            continue;
        switch (link.id) {
        case kLinkUrl: {
            const QUrl url = CChatTranscript::UrlTarget(link.url);
            if (url.isValid())
                emit urlClicked(url);
            break;
        }
        case kLinkWholeMessage:
            emit wholeMessageRequested(link.item);
            break;
        default:
            emit linkClicked(link.id, link.item);
            break;
        }
        return;
    }
}

void COChatView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_selection.SelectWhole(HitTest(event->position().toPoint())))
        viewport()->update();
}

void COChatView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        CopySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void COChatView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = CreateContextMenu(this);
    menu->exec(event->globalPos());
}

} // namespace DLG_UI
