/*
 * Paints transcript items with a QPainter, one item at a given top y, and records where their
 * clickable parts landed. BeginFrame must come first in each frame: it sets the view width and
 * pixel ratio that every Draw call uses and empties the link list. DrawMessage and DrawButtons
 * then refill that list with each link, button and whole-message caption drawn, so clicks are
 * matched only against the last frame. Message texts come from CChatLayoutCache at the frame
 * width, bubbles are built from nine image pieces, and bubble images and circular photos are read
 * once and cached by name, or by path and pixel size.
 */
#include "CChatPainter.h"

#include "CChatLayoutCache.h"
#include "CTalkListDelegate.h"
#include "app/CMainData.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>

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
// Same order as the own pieces; each index pairs with the rectangle of that index from
// BubblePieces.
const std::array<QString, 9> kOtherPieces = {
    QStringLiteral("incorner1-1.png"), QStringLiteral("inmiddle-top.png"),
    QStringLiteral("incorner1-2.png"), QStringLiteral("inmiddle-left.png"),
    QStringLiteral("inmiddle.png"),    QStringLiteral("inmiddle-right.png"),
    QStringLiteral("incorner2-1.png"), QStringLiteral("inmiddle-lower.png"),
    QStringLiteral("incorner2-2.png"),
};

// A bubble's text starts this far right of its top-left corner piece (others' side).
constexpr int kOtherCornerX = 31;
// Taken from the layout cache so the painted text boxes match those the cache measured and placed.
constexpr int kOtherTextX = CChatLayoutCache::kOtherTextX;
constexpr int kMinTextWidth = CChatLayoutCache::kMinTextWidth;
// Member lines are small bubbles further left.
constexpr int kSystemShift = -25;
// A member line is a single elided line of text, so its box height is fixed rather than measured.
constexpr int kSystemTextHeight = 20;
// File items and request boxes have fixed sizes regardless of their text.
constexpr QSize kFileBox(160, 80);
constexpr QSize kRequestBox(250, 30);

QColor Rgb(unsigned rgb)
{
    // The colour constants are written as 0xRRGGBB; the alpha byte is forced to fully opaque.
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

// The character rectangles of [from, to) in a laid-out text at origin.
QList<QRectF> SpanRects(const QTextLayout& layout, const QPointF& origin, int from, int to)
{
    QList<QRectF> rects;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The span is clipped to each line in turn; lines holding none of it are skipped.
        const int a = std::max(from, line.textStart());
        const int b = std::min(to, line.textStart() + line.textLength());
        if (a >= b)
            continue;
        // min and abs keep the width positive even where the end lies left of the start, as in
        // right-to-left text.
        const qreal x1 = line.cursorToX(a);
        const qreal x2 = line.cursorToX(b);
        rects << QRectF(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1),
                        line.height());
    }
    return rects;
}

} // namespace

CChatPainter::CChatPainter(CMainData& data, CChatLayoutCache& layouts) : m_data(data), m_layouts(layouts) {}

void CChatPainter::SetFontFamily(const QString& family)
{
    // Names at 8 points, times at 6 and unread counts and button captions at 7, all in the chat
    // face.
    m_nameFont = QFont(family);
    m_nameFont.setPointSize(8);
    m_timeFont = QFont(family);
    m_timeFont.setPointSize(6);
    m_unreadFont = QFont(family);
    m_unreadFont.setPointSize(7);
}

void CChatPainter::BeginFrame(int width, qreal pixelRatio)
{
    m_nWidth = width;
    m_pixelRatio = pixelRatio;
    // Clearing the link list here makes hit tests see only what this frame draws.
    m_links.clear();
}

std::array<QRectF, 9> CChatPainter::BubblePieces(bool own, qreal textX, qreal y, qreal tw, qreal th)
{
    // For own bubbles textX is the text box's left edge. With x 200, y 0, tw 100 and th 30, the
    // top-left corner is (194, 0, 12, 9), the top edge (206, 0, 92, 9) and the top-right corner
    // (294, 0, 12, 9). The middle row is th + 4 = 34 high from y 9, and the bottom row starts at y
    // 39.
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
    // For others' bubbles the top-left corner sits 6 pixels left of the text, so a text at 37 puts
    // the corner at 31.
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

const QPixmap& CChatPainter::Image(const QString& name)
{
    // Read once: the same few files are drawn many times a frame.
    auto it = m_images.find(name);
    // A file that cannot be read yields a null pixmap, which is cached as well, so the read is not
    // retried; DrawBubble skips null pieces.
    if (it == m_images.end())
        it = m_images.insert(name, QPixmap(m_data.ImagePath(CImageFolders::ChatView, name)));
    return *it;
}

void CChatPainter::DrawPhoto(QPainter& p, const QString& path, const QRect& rect, qreal pixelRatio)
{
    // The side is in device pixels, so a 30-pixel rectangle at ratio 1.5 gives 45. Keying by path
    // and side caches each screen scale separately.
    const int side = int(std::ceil(rect.width() * pixelRatio));
    const QString key = path + u'#' + QString::number(side);
    QPixmap* circle = m_photos.object(key);
    if (!circle) {
        QImage photo;
        if (!path.isEmpty()) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            photo = reader.read();
        }
        // An empty path or an unreadable picture falls back to the default person image at that
        // size.
        if (photo.isNull())
            photo = CTalkListDelegate::DefaultPerson(side);
        // Scaling to cover the square and centring the brush crops the longer side evenly. The
        // ellipse then cuts the picture to a circle.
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
        // The device pixel ratio makes the pixmap cover the logical rectangle when drawn at its
        // top-left.
        circle->setDevicePixelRatio(pixelRatio);
        m_photos.insert(key, circle);
    }
    p.drawPixmap(rect.topLeft(), *circle);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Rgb(kOutlineColour), 1));
    p.setBrush(Qt::NoBrush);
    // The outline is drawn half a pixel inward so the one-pixel pen lies inside the photo's
    // rectangle.
    p.drawEllipse(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
}

void CChatPainter::DrawBubble(QPainter& p, bool own, const QRectF& text, int y)
{
    // The text rectangle is 4 wider than the text itself (see TextBox), so this recovers the text
    // width the pieces are sized by.
    const qreal tw = text.width() - 4;
    const auto& names = own ? kOwnPieces : kOtherPieces;
    const auto rects = BubblePieces(own, text.x(), y, tw, text.height());
    for (size_t i = 0; i < names.size(); ++i) {
        const QPixmap& piece = Image(names[i]);
        // Pieces with no area are skipped; at the minimum text width of 12 the middle piece's
        // width is 0.
        if (!piece.isNull() && rects[i].width() > 0 && rects[i].height() > 0)
            p.drawPixmap(rects[i], piece, piece.rect());
    }
}

void CChatPainter::DrawMessage(QPainter& p, const CHATITEM& item, int y, bool runStart,
                               QPair<int, int> selected)
{
    const bool own = item.kind == CChatTranscript::kOwnMessage;
    QTextLayout* layout = m_layouts.Layout(item, m_nWidth);
    const QRectF box = CChatLayoutCache::TextBox(item, y, m_nWidth);
    QRectF bubble = box;
    // A cut message's bubble is made taller to hold the whole-message caption below the text.
    if (item.cut)
        bubble.setHeight(box.height() + CChatTranscript::kCutLinkHeight);
    DrawBubble(p, own, bubble, y);

    // Only others' messages that start a run show the sender: the name in the 13 pixels above y
    // and the photo at the left.
    if (!own && runStart) {
        p.setFont(m_nameFont);
        p.setPen(Rgb(kGreyText));
        p.drawText(QRect(0, y - 13, m_nWidth - 10, 13), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   item.strSenderName);
        DrawPhoto(p, item.strPhoto, QRect(2, y + 4, kPhotoSide, kPhotoSide), m_pixelRatio);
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
        // The link records one rectangle for each laid-out line the address spans, with the
        // address text for the click to open.
        m_links.push_back({kLinkUrl, &item,
                           SpanRects(*layout, origin, range.start, range.start + range.length),
                           item.strText.mid(url.start, url.length)});
    }
    // selected holds text positions [from, to); an empty or reversed range draws no selection.
    const auto [from, to] = selected;
    if (from < to) {
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setBackground(Rgb(kSelectionBackground));
        range.format.setForeground(Qt::white);
        formats << range;
    }
    // The pen gives the colour of every character no format range covers.
    p.setPen(Rgb(item.colour));
    layout->draw(&p, origin, formats);

    if (item.cut) {
        const QString caption = m_data.Text(QStringLiteral("BIGMESSAGEVIEW"));
        p.setFont(m_nameFont);
        const QFontMetrics metrics(m_nameFont);
        // The caption sits 2 pixels under the text: for own messages 3 in from the text box, for
        // others' at x 40.
        const QRectF link(own ? box.x() + 3 : 40, box.bottom() + 2, metrics.horizontalAdvance(caption) + 2,
                          metrics.height());
        p.setPen(Rgb(kLinkColour));
        QFont underlined = m_nameFont;
        underlined.setUnderline(true);
        p.setFont(underlined);
        p.drawText(link, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        // The whole-message link carries no text; the clicked item is what identifies it.
        m_links.push_back({kLinkWholeMessage, &item, {link}, {}});
    }

    const qreal bottom = box.bottom();
    const qreal right = box.right();
    // The count is the number of entries in unreadBy, placed left of own bubbles and right of
    // others'.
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
    // The time goes just under the text box's bottom, on the same side as the unread count.
    if (own)
        p.drawText(QRectF(box.x() - 49, bottom, 44, 10), Qt::AlignRight | Qt::AlignVCenter, item.strTimeText);
    else
        p.drawText(QRectF(right + 5, bottom, 60, 10), Qt::AlignLeft | Qt::AlignVCenter, item.strTimeText);
}

void CChatPainter::DrawSystemLine(QPainter& p, const CHATITEM& item, int y, QPair<int, int> selected)
{
    const QFontMetrics metrics(m_nameFont);
    // Member lines start at 37 - 25 = 12.
    const int textX = kOtherTextX + kSystemShift;
    // The text gets the view width less its left edge and 20 pixels, at least 12; a 300-wide view
    // gives 268. Longer text is elided at the right.
    const int room = std::max(kMinTextWidth, m_nWidth - textX - 20);
    const QString text = metrics.elidedText(item.strText, Qt::ElideRight, room);
    // Like message boxes, the box is 4 wider than the text width, which is the elided text's
    // advance plus 4.
    const int tw = std::max(kMinTextWidth, metrics.horizontalAdvance(text) + 4);
    const QRectF box(textX, y + 9, tw + 4, kSystemTextHeight);
    DrawBubble(p, false, box, y);
    const auto [from, to] = selected;
    p.setFont(m_nameFont);
    if (from < to) {
        // Any non-empty selection highlights the whole member line, since it is one elided line.
        p.fillRect(box.adjusted(0, 2, -4, -2), Rgb(kSelectionBackground));
        p.setPen(Qt::white);
    } else {
        p.setPen(Rgb(kGreyText));
    }
    p.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void CChatPainter::DrawDateLine(QPainter& p, const CHATITEM& item, int y)
{
    p.setFont(m_nameFont);
    p.setPen(Rgb(kGreyText));
    // The date is centred between 12-pixel margins; the width is clamped at 0 for a very narrow
    // view.
    p.drawText(QRect(12, y - 5, std::max(0, m_nWidth - 24), 15), Qt::AlignCenter | Qt::TextSingleLine,
               item.strText);
}

void CChatPainter::DrawButtons(QPainter& p, const CHATITEM& item, const QRect& area,
                               const QList<QPair<int, QString>>& buttons)
{
    if (buttons.isEmpty())
        return;
    const int gap = 4;
    // The buttons share the area equally after the gaps; three buttons in 148 pixels are (148 - 8)
    // / 3 = 46 wide.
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
        // Each button registers its rectangle under its own link id for the click handler.
        m_links.push_back({buttons[i].first, &item, {QRectF(button)}, {}});
    }
}

QString CChatPainter::SizeText(const QString& bytes)
{
    bool ok = false;
    const qint64 size = bytes.toLongLong(&ok);
    if (!ok || size < 0)
        return {};
    // Text that is not a number, or a negative size, gives an empty state; otherwise the size is
    // shown in the system locale with one decimal.
    return QLocale::system().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat);
}

void CChatPainter::DrawFileItem(QPainter& p, const CHATITEM& item, int y)
{
    const bool own = item.kind == CChatTranscript::kOwnFile;
    // Own files sit 10 pixels from the right edge; received files start where others' texts start.
    const QRect box(own ? m_nWidth - kFileBox.width() - 10 : kOtherTextX, y + 9, kFileBox.width(),
                    kFileBox.height());
    p.setPen(Rgb(kOutlineColour));
    p.setBrush(Rgb(0xF7F9FB));
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    const QString suffix = QFileInfo(item.strText).suffix().toLower();
    // The icon is chosen by the lower-cased suffix of the file name; no icon is drawn when no such
    // image exists.
    const QPixmap icon(m_data.ImagePath(CImageFolders::FileTypes, suffix + QStringLiteral(".png")));
    if (!icon.isNull())
        p.drawPixmap(QRect(box.x() + 8, box.y() + 8, 32, 32), icon);

    const QFontMetrics metrics(m_nameFont);
    // The name and state lines fill what is right of the icon: 160 - 54 = 106 pixels.
    const int textWidth = box.width() - 54;
    p.setFont(m_nameFont);
    p.setPen(Qt::black);
    p.drawText(QRect(box.x() + 46, box.y() + 8, textWidth, 16),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               metrics.elidedText(item.strText, Qt::ElideMiddle, textWidth));
    // The state line: the size until it moves, then the percent and the speed.
    QString state;
    // States not listed here leave the state line empty.
    switch (item.fileState) {
    case CChatTranscript::kFileOffered:
        state = own ? m_data.Text(QStringLiteral("FILE_WAITING")) : SizeText(item.strFileSize);
        break;
    case CChatTranscript::kFileTransferring:
        state = item.strFileStatus.isEmpty() ? QStringLiteral("0.00%") : item.strFileStatus;
        if (!item.strFileSpeed.isEmpty())
            state += QStringLiteral("  ") + item.strFileSpeed;
        break;
    case CChatTranscript::kFileDone:
        state = m_data.Text(QStringLiteral("FILE_COMPLETE"));
        break;
    case CChatTranscript::kFileStopped:
        state = m_data.Text(QStringLiteral("FILE_CANCELED"));
        break;
    case CChatTranscript::kFileExpired:
        state = m_data.Text(QStringLiteral("FILE_EXPIRED"));
        break;
    default:
        break;
    }
    p.setPen(Rgb(kGreyText));
    p.drawText(QRect(box.x() + 46, box.y() + 24, textWidth, 16),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               metrics.elidedText(state, Qt::ElideRight, textWidth));
    if (item.fileState == CChatTranscript::kFileTransferring) {
        const QRect bar(box.x() + 8, box.y() + 44, box.width() - 16, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(Rgb(0xE1E6EC));
        p.drawRect(bar);
        p.setBrush(Rgb(0x2F6FEB));
        // The percent is in hundredths and clamped to 0..10000; 2500 fills a quarter of the bar.
        p.drawRect(QRect(bar.x(), bar.y(), bar.width() * qBound(0, item.filePercentX100, 10000) / 10000,
                         bar.height()));
    }

    QList<QPair<int, QString>> buttons;
    const auto text = [this](const char* key) { return m_data.Text(QString::fromLatin1(key)); };
    // The sender can cancel only while the file is offered or moving; in any other state no button
    // is shown.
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
        case CChatTranscript::kFileTransferring:
            // A download can be stopped as a sending can; the part fetched stays.
            buttons << qMakePair(int(kLinkCancelSend), text("FILE_CALCLE"));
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
    // The buttons sit in a 20-pixel row near the bottom of the file box, 6 pixels in from each
    // side.
    DrawButtons(p, item, QRect(box.x() + 6, box.bottom() - 26, box.width() - 12, 20), buttons);
}

void CChatPainter::DrawRequest(QPainter& p, const CHATITEM& item, int y)
{
    const QRect box(kOtherTextX, y + 9, kRequestBox.width(), kRequestBox.height());
    p.setPen(Rgb(kOutlineColour));
    p.setBrush(Rgb(0xF7F9FB));
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QList<QPair<int, QString>> buttons;
    // An answered request has no buttons, so buttonsWidth is 0 and the text may use the whole box.
    if (item.answered) {
        // Answered: the text stays, the buttons are gone.
    } else if (item.kind == CChatTranscript::kRequestAccept) {
        buttons << qMakePair(int(kLinkRequestAccept), m_data.Text(QStringLiteral("F_ACCEPT")));
    } else {
        buttons << qMakePair(int(kLinkRequestYes), m_data.Text(QStringLiteral("F_ACCEPT")))
                << qMakePair(int(kLinkRequestNo), m_data.Text(QStringLiteral("F_CANCLE")));
    }
    // Each button takes 58 pixels; with two, the text gets 250 - 116 - 16 = 118.
    const int buttonsWidth = 58 * int(buttons.size());
    const QFontMetrics metrics(m_nameFont);
    const int textWidth = box.width() - buttonsWidth - 16;
    p.setFont(m_nameFont);
    p.setPen(Qt::black);
    const QRect textArea(box.x() + 6, box.y(), textWidth, box.height());
    // Text that fits is drawn once, centred in the box's height; otherwise it is split over the
    // two halves of the box.
    if (metrics.horizontalAdvance(item.strText) <= textWidth) {
        p.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.strText);
    } else {
        // A question the user answers is read, not guessed: two lines, the second cut
        // when even they are not enough.
        QTextLayout layout(item.strText, m_nameFont);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        if (first.isValid())
            first.setLineWidth(textWidth);
        layout.endLayout();
        // The first line ends where the layout broke at the text width. The rest goes to the
        // second line, elided if it is still too long.
        const int firstLength = first.isValid() ? first.textLength() : 0;
        const int half = box.height() / 2;
        p.drawText(QRect(textArea.x(), textArea.y() + 1, textWidth, half),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   item.strText.left(firstLength).trimmed());
        p.drawText(QRect(textArea.x(), textArea.y() + half - 1, textWidth, half),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(item.strText.mid(firstLength).trimmed(), Qt::ElideRight, textWidth));
    }
    DrawButtons(p, item, QRect(box.right() - buttonsWidth - 4, box.y() + 5, buttonsWidth, 20), buttons);
}

void CChatPainter::DrawItem(QPainter& p, const CHATITEM& item, int y, bool runStart, QPair<int, int> selected)
{
    // Kinds without a case here draw nothing.
    switch (item.kind) {
    case CChatTranscript::kOtherMessage:
    case CChatTranscript::kOwnMessage:
        DrawMessage(p, item, y, runStart, selected);
        break;
    case CChatTranscript::kSystemLine:
        DrawSystemLine(p, item, y, selected);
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

void CChatPainter::DrawLoadingFrame(QPainter& p, int frame)
{
    // Frames are counted from 0 but the images from 1; the frame is drawn 20 by 20, centred at the
    // top.
    const QPixmap& image = Image(QStringLiteral("load-%1.png").arg(frame + 1));
    p.drawPixmap(QRect(m_nWidth / 2 - 10, 3, 20, 20), image);
}

} // namespace DLG_UI
