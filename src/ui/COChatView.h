#pragma once

#include "CChatLayoutCache.h"
#include "CChatPainter.h"
#include "CChatSelection.h"
#include "chat/CChatTranscript.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

class CMainData;
class QMenu;

namespace DLG_UI {

class COChatViewLastMessage;

// The transcript of a chat window: messages in bubbles, member lines, date lines, file
// items and request boxes, owner-drawn on one widget and scrolled vertically.
//
// Only what is on screen is measured and drawn. Each message's text is laid out once
// per width and the layout kept while the item is likely to be seen again; items not
// yet seen count with an estimated height, replaced when they come into view. Whatever
// changes above the screen (an older page, a measured text), the item the user is
// reading stays where it is, and a view scrolled to the end stays at the end.
//
// The view scrolls, takes the mouse, keys and wheel, and holds the parts together: the
// items and their tops (CChatTranscript), the text layouts (CChatLayoutCache), the
// drawing and the links found by it (CChatPainter), the selection (CChatSelection).
//
// What the chat window calls:
//   AddMessage(item)              a live message (or member line) at the bottom, with a
//                                 date line before it when the day changed
//   InsertPage(items, oldest)     a page of older history on top, oldest item first
//   AddItem(item, position)       the plain insert: -1 live, PageCount() a new page
//   MarkRead / MarkReadUntil / SetUnread   read marks (repaints the counts)
//   Clear, ScrollToBottom, IsAtBottom, StartLoading / StopLoading
// and what it hears:
//   topReached                the user scrolled to the top: ask for an older page
//   itemsDrawn                messages and file items on screen: pending read marks
//   wholeMessageRequested     the whole-message link under a cut text was clicked
//   urlClicked                a web link was clicked (http/https only): hand it to
//                             QDesktopServices::openUrl
//   linkClicked               a button of a file item or request box (id as LINK)
// Texts from others are plain text: nothing in them is markup.
class COChatView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using CHATITEM = CChatTranscript::CHATITEM;
    using PAGEINFO = CChatTranscript::PAGEINFO;

    // Link ids and clickable regions are the painter's: it finds them while drawing.
    using ELinkId = CChatPainter::ELinkId;
    using enum CChatPainter::ELinkId;
    using LINK = CChatPainter::LINK;

    // The loading animation's timings; tests run it fast.
    struct SAnimation
    {
        int frameMs = 50;
        int limitMs = 10000;
    };

    static constexpr int kFrames = 10;
    static constexpr int kNoFrame = 1000;
    static constexpr int kWheelDivisor = 4; // 30 pixels a notch
    static constexpr int kLineStep = 60;

    explicit COChatView(CMainData& data, QWidget* parent = nullptr);
    ~COChatView() override;

    // ---- the items ----
    CHATITEM* AddItem(std::unique_ptr<CHATITEM> item, int position = -1, bool scrollToBottom = true);
    // A live item at the bottom, after a date line when its day differs from the last
    // item's.
    CHATITEM* AddMessage(std::unique_ptr<CHATITEM> item, bool scrollToBottom = true);
    // A page of older items (oldest first) above everything shown, with date lines
    // between days and towards the items below; oldest: nothing older exists, so a date
    // line heads the page.
    void InsertPage(std::vector<std::unique_ptr<CHATITEM>> items, bool oldest = false);
    void Clear();

    int ItemCount() const { return m_items.Count(); }
    CHATITEM* ItemAt(int index) const { return m_items.At(index); }
    CHATITEM* FindByNumber(const QString& number) const { return m_items.FindByNumber(number); }
    CHATITEM* FindFile(const QString& fileKey) const { return m_items.FindFile(fileKey); }
    int PageCount() const { return m_items.PageCount(); }
    PAGEINFO Page(int page) const { return m_items.Page(page); }
    const CChatTranscript& Transcript() const { return m_items; }
    // Some file item's transfer is under way.
    bool AnyTransferActive() const;

    // ---- read marks ----
    void SetUnread(const QString& number, const QStringList& userKeys);
    // userKey read message number: off its unread set (the own key marks it read by me).
    void MarkRead(const QString& number, const QString& userKey);
    // userKey read everything up to time.
    void MarkReadUntil(const QString& userKey, qint64 time);

    // ---- scrolling ----
    void ScrollToBottom();
    bool IsAtBottom() const;
    // Scrolled away from the end by the user: new items leave the view where it is.
    bool IsHeld() const { return m_bHeld; }
    // Scrolls so that the item's top lies this far below the top of the screen.
    void ScrollToItem(const CHATITEM* item, int margin = 10);
    COChatViewLastMessage* LastMessageStrip() const { return m_pStrip; }

    // ---- loading animation ----
    void SetAnimationTimings(const SAnimation& timings) { m_animation = timings; }
    void StartLoading();
    void StopLoading();
    int LoadingFrame() const { return m_nFrame; }

    // ---- selection ----
    void SelectAll();
    void ClearSelection();
    bool HasSelection() const;
    QString SelectedText() const;
    void CopySelection() const;
    // Sender names go with copied lines (the user's setting, read when copying).
    std::unique_ptr<QMenu> CreateContextMenu(QWidget* parent = nullptr);

    // ---- what the last frame showed ----
    const std::vector<LINK>& Links() const { return m_painter.Links(); }
    // Text layouts made so far: each item once per width while it stays cached.
    qint64 LayoutCount() const { return m_layouts.LayoutCount(); }
    // The viewport rectangle of an item in the last frame's scroll position.
    QRect ItemRect(const CHATITEM* item) const;
    // The text box of a message in viewport coordinates (laid out if needed).
    QRectF TextRect(const CHATITEM* item);

    // The family of texts without a face of their own, names and lines.
    void SetFontFamily(const QString& family);

signals:
    void topReached();
    void itemsDrawn(const QList<const DLG_UI::COChatView::CHATITEM*>& items);
    void wholeMessageRequested(const DLG_UI::COChatView::CHATITEM* item);
    void urlClicked(const QUrl& url);
    void linkClicked(int id, const DLG_UI::COChatView::CHATITEM* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct SAnchor
    {
        const CHATITEM* item = nullptr;
        int delta = 0;
        bool bottom = false;
    };

    // Scroll position and range
    int ScrollPos() const;
    int ViewHeight() const;
    SAnchor CaptureAnchor() const;
    // What stays in place while heights change: the end while the view follows it.
    SAnchor KeptAnchor() const;
    void RestoreAnchor(const SAnchor& anchor);
    void UpdateRange();
    void SetPos(int pos);
    void UpdateHold();
    void Release();
    void AfterAdd(const CHATITEM* item, const SAnchor& anchor, bool scrollToBottom, bool live);

    // Measures what is on screen before it is drawn.
    void LayOutVisible();
    CChatSelection::SPosition HitTest(const QPoint& point) { return m_selection.HitTest(point); }

    CMainData& m_data;
    CChatTranscript m_items;
    CChatLayoutCache m_layouts{m_items};
    CChatPainter m_painter;
    CChatSelection m_selection;
    QList<const CHATITEM*> m_drawn;

    bool m_bHeld = false;
    bool m_bFollowEnd = false; // taken to the end and not scrolled away since
    bool m_bPainting = false;  // the scroll bar moves under the painter: no repaint asked
    QPoint m_pressPoint;
    COChatViewLastMessage* m_pStrip = nullptr;

    SAnimation m_animation;
    int m_nFrame = kNoFrame;
    QTimer m_frameTimer;
    QTimer m_limitTimer;
};

} // namespace DLG_UI
