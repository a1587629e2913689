#pragma once

#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct SHistoryRow;

// The items of one room's transcript and where each lies, without any drawing: the
// view (COChatView) measures texts and paints, this keeps the order, the pages of older
// history on top, the live area at the bottom, the heights and the tops.
//
// Items are in display order, oldest on top. Pages hold blocks of older history; a page
// with a higher index holds older items and lies above those with lower indexes, and
// the live area (items appended as they arrive) lies below every page.
//
// Heights: a message's height depends on its measured text. Until the view has measured
// an item (only visible ones are measured) its height is an estimate the view supplies;
// measuring replaces the estimate and moves the items below. Tops are prefix sums over
// the heights, kept in one array and brought up to date from the first change on, so
// finding the item at a scroll position is a binary search.
class CChatTranscript
{
public:
    // A text of more characters than this is cut and shown with "...".
    static constexpr int kCutLength = 500;
    // Pixels above every item.
    static constexpr int kTopGap = 18;
    // A bubble's edges above and below its text.
    static constexpr int kBubbleEdges = 9 + 9;
    // The whole-message link under a cut text.
    static constexpr int kCutLinkHeight = 20;
    // The text box is as wide as the client area less this.
    static constexpr int kTextMargin = 105;
    // Below the last item.
    static constexpr int kBottomMargin = 5;
    // Font sizes a message may ask for.
    static constexpr int kMinFontSize = 8;
    static constexpr int kMaxFontSize = 29;

    enum EKind
    {
        kOtherMessage = 0,
        kOwnMessage = 1,
        kSystemLine = 2,    // a member came in or left
        kOwnFile = 3,       // a file the user offered
        kReceivedFile = 4,  // a file offered to the user
        kRequestTwo = 5,    // a request with accept and cancel
        kDateLine = 6,      // the day of the items below
        kRequestAccept = 7, // a request with accept only
    };

    // Where a file item's transfer stands; the window moves it along.
    enum EFileState
    {
        kFileOffered = 0,
        kFileTransferring = 1,
        kFileDone = 2,
        kFileStopped = 3, // cancelled, refused or failed: may be received again
        kFileExpired = 4, // the server no longer has it
    };

    struct CHATITEM
    {
        QString strPhoto;      // the sender's photo file
        QString strFontFace;   // empty: the view's font family
        int nFontSize = 10;    // points
        unsigned colour = 0;   // 0xRRGGBB, drawn opaque
        QString strSenderName; // shown above others' messages
        QString strSenderKey;
        QString strText;     // what is shown (cut when long; file name for file items)
        QString strFullText; // the whole text when it was cut
        int cut = 0;
        QString strTimeText; // e.g. "PM 03:12"
        qint64 time = 0;     // milliseconds since 1970
        int kind = kOwnMessage;
        int topGap = kTopGap;
        QRectF textBox;                          // measured text: width and height (the view places it)
        int offset = 0;                          // top within its page (or the live area)
        QString strNumber = QStringLiteral("0"); // message number; the file key of file items
        QStringList unreadBy;                    // keys of members who have not read the message
        int readByMe = 0;
        int page = -1; // -1: the live area
        int fileState = kFileOffered;
        int filePercentX100 = 0; // 0 to 10000 while moving
        QString strFileSize;     // decimal byte count
        QString strFileStatus;   // "37.25%", or why it stopped
        QString strFileSpeed;    // "%dkb"
        int answered = 0;        // a request box that was answered: no buttons any more

        bool IsMessage() const { return kind == kOtherMessage || kind == kOwnMessage; }
        bool IsFile() const { return kind == kOwnFile || kind == kReceivedFile; }
        // Messages and file items are what the user reads: the window marks them read.
        bool CountsAsRead() const { return IsMessage() || IsFile(); }

        // Kept by the transcript.
        int nTextHeight = 0;    // measured, or estimated while not measured
        bool bMeasured = false; // nTextHeight comes from the text itself
        int nIndex = -1;        // display position, valid after Refresh
    };

    struct PAGEINFO
    {
        int height = 0;
        int count = 0;
    };

    // Where a web address starts in a text and how long it is.
    struct SUrlSpan
    {
        qsizetype start = -1;
        qsizetype length = 0;
        bool IsValid() const { return start >= 0 && length > 0; }
    };

    // ---- rules ----

    // Cuts a text of more than kCutLength characters (never between the halves of a
    // surrogate pair) and keeps the whole in strFullText. Line ends become "\n". An
    // item cut already is left as it is.
    static void PrepareText(CHATITEM& item);
    // The height of an item without its top gap, given its text height.
    static int BodyHeight(const CHATITEM& item, int textHeight);
    // The first web address of a text: it starts at the first "http://", "https://" or
    // "www." and ends at the first white space after it or at the end of the text.
    static SUrlSpan FindUrl(QStringView text);
    // The address a link opens: http and https only ("www." gets "http://"); an empty
    // URL for anything else.
    static QUrl UrlTarget(QStringView linkText);
    // A date line goes before an item whose local day differs from that of the item
    // before it (date lines themselves and items without a time do not count).
    static bool NeedsDateLine(const CHATITEM* before, const CHATITEM& item);
    static std::unique_ptr<CHATITEM> MakeDateLine(qint64 time);
    static QString DateLineText(qint64 time);
    static QString TimeText(qint64 time);
    static int ClampFontSize(int size);
    // An item for a history row (or a live message in the same form). senderName and
    // photo come from the directory; own rows are drawn on the right.
    static std::unique_ptr<CHATITEM> FromHistoryRow(const SHistoryRow& row, const QString& ownKey,
                                                    const QString& senderName, const QString& photo = {});

    // ---- the items ----

    // The text height of an item that has not been measured yet.
    using EstimateFn = std::function<int(const CHATITEM&)>;
    void SetEstimate(EstimateFn estimate) { m_estimate = std::move(estimate); }

    // position -1 appends to the live area; PageCount() opens a new page on top; any
    // other page index appends to that page. Returns the item, now owned here.
    CHATITEM* Add(std::unique_ptr<CHATITEM> item, int position);
    void Clear();

    int Count() const { return int(m_items.size()); }
    CHATITEM* At(int index) const { return m_items[size_t(index)].get(); }
    int IndexOf(const CHATITEM* item) const;
    CHATITEM* FindByNumber(const QString& number) const { return m_messages.value(number); }
    CHATITEM* FindFile(const QString& fileKey) const { return m_files.value(fileKey); }

    int PageCount() const { return int(m_pageCounts.size()); }
    PAGEINFO Page(int page) const;
    int LiveHeight() const;
    int LiveCount() const { return m_nLiveCount; }
    // Live area + every page + the bottom margin.
    int ContentHeight() const;

    // Item geometry in content coordinates; heights include the top gap.
    int Top(int index) const;
    int Height(int index) const { return At(index)->topGap + BodyHeight(*At(index), At(index)->nTextHeight); }
    int Bottom(int index) const { return Top(index) + Height(index); }
    // The item that covers content position y (the last one below everything, the
    // first above everything); -1 when there are none.
    int IndexAt(int y) const;

    // The view measured the text: width and height of the text box.
    void SetMeasured(CHATITEM& item, qreal width, qreal height);
    // The width changed: every text is measured again when next seen. The last
    // measured heights stay as estimates, so nothing jumps before then.
    void ForgetMeasures();

private:
    void Refresh() const;
    void Touch(int index) const { m_nDirtyFrom = std::min(m_nDirtyFrom, index); }
    int PageStart(int page) const;

    // A deque: older pages go in at the front.
    std::deque<std::unique_ptr<CHATITEM>> m_items;
    std::vector<int> m_pageCounts; // per page index
    int m_nLiveCount = 0;
    QHash<QString, CHATITEM*> m_messages;
    QHash<QString, CHATITEM*> m_files;
    EstimateFn m_estimate;
    // m_tops[i] is the top of item i, m_tops[Count()] the end of the last item; valid
    // below m_nDirtyFrom.
    mutable std::vector<int> m_tops{0};
    mutable std::vector<int> m_pageHeights;
    mutable int m_nLiveHeight = 0;
    mutable int m_nDirtyFrom = 0;
    int m_nTotalHeight = 0;
};
