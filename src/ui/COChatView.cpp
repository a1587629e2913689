/*
 * Displays a chat transcript as a custom-painted scroll area. m_items holds the items with their
 * tops and heights, m_layouts measures them lazily at the viewport width, m_painter draws them and
 * m_selection tracks text selection. Heights start as estimates and are measured only for items on
 * screen, so every change that moves heights captures an anchor before and restores it after. The
 * anchor keeps either the item being read or the bottom in place. m_bHeld is set while the user
 * reads above the end, where other members' messages go to the strip; m_bFollowEnd keeps the view
 * at the end while heights settle.
 */
#include "COChatView.h"

#include "COChatViewLastMessage.h"
#include "app/CMainData.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace DLG_UI {

// m_selection reads the scroll position and width through callbacks, so it always sees their
// current values rather than those at construction.
COChatView::COChatView(CMainData& data, QWidget* parent)
    : QAbstractScrollArea(parent), m_data(data), m_painter(data, m_layouts),
      m_selection(
          m_items, m_layouts, [this] { return ScrollPos(); }, [this] { return viewport()->width(); })
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Opaque painting holds because paintEvent fills its whole update rect with white before
    // drawing.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(kLineStep);
    SetFontFamily(QApplication::font().family());
    // Unmeasured items get an estimated height at the current width until the layouts measure
    // them.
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
        // At actionTriggered the slider position already reflects the action but the value does
        // not yet, so the hold is judged from sliderPosition.
        m_bHeld = bar->sliderPosition() < bar->maximum();
        m_bFollowEnd = !m_bHeld;
        if (!m_bHeld)
            Release();
    });

    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        // Frames cycle from 0 to kFrames-1; only the band from y 3 to 25 is repainted, the same
        // band StartLoading and StopLoading update.
        m_nFrame = (m_nFrame + 1) % kFrames;
        viewport()->update(0, 3, viewport()->width(), 22);
    });
    m_limitTimer.setSingleShot(true);
    // The single-shot limit ends the animation after limitMs even if StopLoading is never called.
    connect(&m_limitTimer, &QTimer::timeout, this, &COChatView::StopLoading);
}

COChatView::~COChatView() = default;

void COChatView::SetFontFamily(const QString& family)
{
    m_painter.SetFontFamily(family);
    m_layouts.SetFontFamily(family);
    viewport()->update();
}

// ---- items -----------------------------------------------------------------------------

COChatView::CHATITEM* COChatView::AddItem(std::unique_ptr<CHATITEM> item, int position, bool scrollToBottom)
{
    const SAnchor anchor = CaptureAnchor();
    // A negative position or one past the loaded pages counts as a live item arriving at the
    // bottom; any other goes into an older page and leaves the hold alone.
    const bool live = position < 0 || position > m_items.PageCount();
    CHATITEM* added = m_items.Add(std::move(item), position);
    AfterAdd(added, anchor, scrollToBottom, live);
    return added;
}

COChatView::CHATITEM* COChatView::AddMessage(std::unique_ptr<CHATITEM> item, bool scrollToBottom)
{
    const SAnchor anchor = CaptureAnchor();
    const CHATITEM* last = ItemCount() > 0 ? ItemAt(ItemCount() - 1) : nullptr;
    // A date line goes in first when NeedsDateLine says the last item and the new message need one
    // between them.
    if (CChatTranscript::NeedsDateLine(last, *item))
        m_items.Add(CChatTranscript::MakeDateLine(item->time), -1);
    CHATITEM* added = m_items.Add(std::move(item), -1);
    AfterAdd(added, anchor, scrollToBottom, true);
    return added;
}

void COChatView::InsertPage(std::vector<std::unique_ptr<CHATITEM>> items, bool oldest)
{
    CHATITEM* below = ItemCount() > 0 ? ItemAt(0) : nullptr;
    // An empty page changes nothing unless it is the oldest and the transcript does not already
    // start with a date line.
    if (items.empty() && (!oldest || !below || below->kind == CChatTranscript::kDateLine))
        return;
    // The first page of a new transcript shows its newest messages.
    const SAnchor anchor = below ? CaptureAnchor() : SAnchor{nullptr, 0, true};
    const int page = m_items.PageCount();
    const CHATITEM* previous = nullptr;
    if (oldest) {
        // The oldest page gets a leading date line dated from its first item, or from the current
        // top item when the page is empty; a page that already starts with a date line gets none.
        const qint64 time = items.empty() ? below->time : items.front()->time;
        if (items.empty() || items.front()->kind != CChatTranscript::kDateLine)
            previous = m_items.Add(CChatTranscript::MakeDateLine(time), page);
    }
    for (auto& item : items) {
        if (CChatTranscript::NeedsDateLine(previous, *item))
            m_items.Add(CChatTranscript::MakeDateLine(item->time), page);
        // Every item of the page goes in at the same page index, in order, with date lines where
        // NeedsDateLine asks for them.
        previous = m_items.Add(std::move(item), page);
    }
    // A date line also goes between the new page and the item that was on top before, when they
    // need one.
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
            // The sender's photo is drawn into a transparent pixmap for the strip; the inner scope
            // ends the QPainter before the pixmap is handed on.
            constexpr int side = CChatPainter::kPhotoSide;
            QPixmap photo(side, side);
            photo.fill(Qt::transparent);
            {
                QPainter p(&photo);
                m_painter.DrawPhoto(p, item->strPhoto, QRect(0, 0, side, side),
                                    viewport()->devicePixelRatioF());
            }
            m_pStrip->SetMessage(photo, item->strSenderName, item->strText);
            m_pStrip->Place(viewport()->size());
            m_pStrip->show();
            m_pStrip->raise();
        } else {
            m_pStrip->hide();
        }
    }
    // While held, a scroll-to-bottom request is ignored and the anchor keeps the user's reading
    // place.
    if (scrollToBottom && !m_bHeld) {
        UpdateRange();
        SetPos(verticalScrollBar()->maximum());
        m_bFollowEnd = true;
    } else {
        RestoreAnchor(anchor);
    }
    viewport()->update();
}

void COChatView::Clear()
{
    // Layouts, links, the drawn list and the selection are reset before the items they refer to
    // are freed.
    m_layouts.Clear();
    m_painter.ClearLinks();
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
    // An unknown message number changes nothing and triggers no repaint.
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
    // Only the own key sets readByMe; other keys are merely removed from the unread list.
    if (userKey == m_data.m_session.OwnKey())
        item->readByMe = 1;
    viewport()->update();
}

void COChatView::MarkReadUntil(const QString& userKey, qint64 time)
{
    const bool own = userKey == m_data.m_session.OwnKey();
    for (int i = 0; i < ItemCount(); ++i) {
        CHATITEM* item = ItemAt(i);
        // Non-message items and messages newer than the time are skipped, so the time itself is
        // inclusive.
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
    // The maximum is content minus view height: 1500 of content in a 600 view gives 0 to 900, and
    // shorter content gives 0 to 0.
    bar->setRange(0, std::max(0, content - height));
    // The bar shows once the content (almost) fills the screen. Changing it resizes the
    // screen, which must not happen while painting it.
    const Qt::ScrollBarPolicy policy =
        content + 10 >= height ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (policy == verticalScrollBarPolicy())
        return;
    // Called from paintEvent through LayOutVisible, the change is deferred through the event loop
    // and tried again there.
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
    // At the end of a scrollable view the anchor is the bottom itself, so growth keeps the end in
    // view.
    if (bar->maximum() > 0 && bar->value() >= bar->maximum())
        return {nullptr, 0, true};
    // What the user is reading: the first item on screen whose height is known. Items
    // that have just come into view may still change their height and grow upwards.
    const int pos = ScrollPos();
    const int first = m_items.IndexAt(pos);
    int index = first;
    // Walks past unmeasured messages still on screen; if every item on screen is unmeasured, it
    // falls back to the first visible one.
    while (index < ItemCount() && m_items.Top(index) < pos + ViewHeight() && ItemAt(index)->IsMessage() &&
           !ItemAt(index)->bMeasured)
        ++index;
    if (index >= ItemCount() || m_items.Top(index) >= pos + ViewHeight())
        index = first;
    // delta is how far the scroll position lies below the item's top; adding it to the item's new
    // top restores the view.
    return {m_items.At(index), pos - m_items.Top(index), false};
}

COChatView::SAnchor COChatView::KeptAnchor() const
{
    // A view taken to the end stays there while heights settle, even when the estimate
    // had everything fit on the screen: a long new message shows down to its last line.
    if (m_bFollowEnd && !m_bHeld)
        return {nullptr, 0, true};
    return CaptureAnchor();
}

void COChatView::RestoreAnchor(const SAnchor& anchor)
{
    // The range is updated first so the new maximum or item top is reachable; setValue clamps
    // anything still out of range.
    UpdateRange();
    if (anchor.bottom) {
        SetPos(verticalScrollBar()->maximum());
        m_bFollowEnd = true;
    } else if (anchor.item) {
        const int index = m_items.IndexOf(anchor.item);
        if (index >= 0)
            SetPos(m_items.Top(index) + anchor.delta);
        m_bFollowEnd = false;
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
    // This reads value rather than sliderPosition, because the wheel has already set the value.
    m_bHeld = bar->value() < bar->maximum();
    m_bFollowEnd = !m_bHeld;
    if (!m_bHeld)
        Release();
}

void COChatView::ScrollToBottom()
{
    Release();
    UpdateRange();
    SetPos(verticalScrollBar()->maximum());
    m_bFollowEnd = true;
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
    // margin leaves that many pixels above the item; the bar clamps a negative result to 0.
    SetPos(m_items.Top(index) - margin);
    m_bFollowEnd = false;
    viewport()->update();
}

void COChatView::scrollContentsBy(int, int)
{
    // Scrolling done during paint by RestoreAnchor in LayOutVisible must not request a repaint
    // from inside one.
    if (!m_bPainting)
        viewport()->update();
}

bool COChatView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        m_pStrip->Place(viewport()->size());
        // A new width wraps every text anew; the item being read stays in place.
        const SAnchor anchor = KeptAnchor();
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
    // A standard wheel notch gives angleDelta 120 and moves 120 / kWheelDivisor pixels; turning up
    // gives a smaller target.
    const int target = verticalScrollBar()->value() - delta / kWheelDivisor;
    SetPos(target);
    // The target is checked before the bar clamps it, so every upward turn at the top asks for
    // older items again.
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
        const SAnchor anchor = KeptAnchor();
        const int pos = ScrollPos();
        // LayOutRange returns false once nothing in the range needed measuring; the 64-round cap
        // ends a range that keeps changing.
        if (!m_layouts.LayOutRange(pos, pos + ViewHeight(), viewport()->width()))
            return;
        RestoreAnchor(anchor);
    }
}

// ---- painting ----------------------------------------------------------------------------

void COChatView::paintEvent(QPaintEvent* event)
{
    // m_bPainting makes UpdateRange and scrollContentsBy defer their side effects while the layout
    // below moves the view.
    m_bPainting = true;
    LayOutVisible();

    QPainter p(viewport());
    p.fillRect(event->rect(), Qt::white);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int pos = ScrollPos();
    const int width = viewport()->width();
    const int height = ViewHeight();
    m_painter.BeginFrame(width, viewport()->devicePixelRatioF());
    m_drawn.clear();

    // The first item on screen by binary search over the tops, then down the screen.
    const int first = m_items.IndexAt(pos);
    // A negative first, meaning no item at the position, draws nothing; drawing stops at the first
    // item whose top is below the view.
    for (int i = std::max(0, first); first >= 0 && i < ItemCount(); ++i) {
        const int top = m_items.Top(i) - pos;
        if (top > height)
            break;
        const CHATITEM* item = ItemAt(i);
        // runStart is true at the first item on screen, on a change of sender, or after any item
        // that is not another member's message.
        const bool runStart = i == first || ItemAt(i - 1)->strSenderKey != item->strSenderKey ||
                              ItemAt(i - 1)->kind != CChatTranscript::kOtherMessage;
        m_painter.DrawItem(p, *item, top + item->topGap, runStart, m_selection.Range(*item, i));
        // Only items that count as read and overlap the repainted rect are reported, so a repaint
        // of the loading band alone reports only what it touches.
        if (item->CountsAsRead() && event->rect().intersects(QRect(0, top, width, m_items.Height(i))))
            m_drawn << item;
    }

    if (m_nFrame >= 0 && m_nFrame < kFrames)
        m_painter.DrawLoadingFrame(p, m_nFrame);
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
    // The item is laid out first so that TextBox works from its current wrapping at this width.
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
    // paintEvent draws a loading frame only for values from 0 to kFrames-1.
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
    // Copy is greyed without a selection and Select all with no items; the keys themselves are
    // handled in keyPressEvent.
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
    // A left press always starts a new drag selection at the hit point and remembers the point for
    // the link check on release.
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
    // Releases of other buttons, or without a drag started by a left press here, are ignored.
    if (event->button() != Qt::LeftButton || !m_selection.IsDragging())
        return;
    const QPoint point = event->position().toPoint();
    m_selection.EndDrag(HitTest(point));
    viewport()->update();
    // A click on a link: pressed and released on the same link (a drag that ends on
    // a link selects text and opens nothing).
    for (const LINK& link : m_painter.Links()) {
        const auto hit = [&](const QPoint& at) {
            return std::any_of(link.rects.begin(), link.rects.end(),
                               [&](const QRectF& r) { return r.contains(at); });
        };
        // Both points must fall in one of the link's rects, which may be different rects of a
        // wrapped link.
        if (!hit(point) || !hit(m_pressPoint))
            continue;
        switch (link.id) {
        case kLinkUrl: {
            // An invalid target is dropped without any signal.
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
    // SelectWhole decides what the double click selects; the view repaints only when it returns
    // true.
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
