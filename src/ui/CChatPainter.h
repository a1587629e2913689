#pragma once

#include "chat/CChatTranscript.h"

#include <QCache>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <array>
#include <vector>

class CMainData;
class QPainter;

namespace DLG_UI {

class CChatLayoutCache;

// Draws the items of a transcript: message bubbles from nine-piece images with names,
// photos, read counts and times, member lines, date lines, file items and request boxes
// with their buttons, and the loading animation's frames. Every clickable region drawn
// in a frame is kept as a link until the next frame.
class CChatPainter
{
public:
    // A byte count as people read it ("1.5 MB"); empty when it is no count.
    static QString SizeText(const QString& bytes);
    using CHATITEM = CChatTranscript::CHATITEM;

    // Link ids: what a click on the region asks the chat window to do.
    enum ELinkId
    {
        kLinkCancelSend = 100,
        kLinkAccept = 200, // also receiving again
        kLinkSaveAs = 300,
        kLinkRefuse = 400,
        kLinkOpenFolder = 500,
        kLinkOpenFile = 600,
        kLinkRequestAccept = 700,
        kLinkUrl = 800,
        kLinkWholeMessage = 801,
        kLinkRequestYes = 900,
        kLinkRequestNo = 901,
    };

    // One clickable region found while drawing the last frame.
    struct LINK
    {
        int id = 0;
        const CHATITEM* item = nullptr;
        QList<QRectF> rects; // viewport coordinates
        QString url;         // the link text of a web link
    };

    static constexpr unsigned kGreyText = 0x969696;
    static constexpr unsigned kLinkBackground = 0xC8DDED;
    static constexpr unsigned kLinkColour = 0x0000FF;
    static constexpr unsigned kSelectionBackground = 0x0000FF;
    static constexpr unsigned kUnreadColour = 0xFF9696;
    static constexpr unsigned kOutlineColour = 0xA7AAAD;
    static constexpr int kPhotoSide = 27;

    CChatPainter(CMainData& data, CChatLayoutCache& layouts);

    // The family of names, times, counts and lines.
    void SetFontFamily(const QString& family);

    // A frame on a surface this wide with this many device pixels a pixel: the last
    // frame's links go.
    void BeginFrame(int width, qreal pixelRatio);
    // One item whose bubble starts at y. runStart: the first of a run of one sender's
    // messages (its name and photo show); selected: its selected characters, [from, to).
    void DrawItem(QPainter& p, const CHATITEM& item, int y, bool runStart, QPair<int, int> selected);
    // Frame 0 to 9 of the loading animation, centred at the top.
    void DrawLoadingFrame(QPainter& p, int frame);
    // A photo cut to a circle, with its outline; the default person when the file gives
    // no picture.
    void DrawPhoto(QPainter& p, const QString& path, const QRect& rect, qreal pixelRatio);

    const std::vector<LINK>& Links() const { return m_links; }
    void ClearLinks() { m_links.clear(); }

    // Where the nine pieces of a bubble go, in drawing order (top row, middle row,
    // bottom row), for a text box of tw by th whose left edge is textX.
    static std::array<QRectF, 9> BubblePieces(bool own, qreal textX, qreal y, qreal tw, qreal th);

private:
    void DrawMessage(QPainter& p, const CHATITEM& item, int y, bool runStart, QPair<int, int> selected);
    void DrawBubble(QPainter& p, bool own, const QRectF& text, int y);
    void DrawSystemLine(QPainter& p, const CHATITEM& item, int y, QPair<int, int> selected);
    void DrawDateLine(QPainter& p, const CHATITEM& item, int y);
    void DrawFileItem(QPainter& p, const CHATITEM& item, int y);
    void DrawRequest(QPainter& p, const CHATITEM& item, int y);
    void DrawButtons(QPainter& p, const CHATITEM& item, const QRect& area,
                     const QList<QPair<int, QString>>& buttons);
    const QPixmap& Image(const QString& name);

    CMainData& m_data;
    CChatLayoutCache& m_layouts;
    QFont m_nameFont;   // 8 points
    QFont m_timeFont;   // 6 points
    QFont m_unreadFont; // 7 points
    QHash<QString, QPixmap> m_images;
    QCache<QString, QPixmap> m_photos{200};
    std::vector<LINK> m_links;
    int m_nWidth = 0;
    qreal m_pixelRatio = 1;
};

} // namespace DLG_UI
