/*
 * Paints each row of the talk list by hand: background, a round icon made of up to four member
 * photos or a live-chat image, an unread badge, title, last message, time, and a file-transfer
 * mark. The geometry is fixed by the constants here and in the header. Text boxes are measured
 * from the row's right edge. Elided texts, photo pieces and the list's image files are cached, so
 * repeated paints reuse them, and ForgetPhotos empties the piece cache. Every role a row needs is
 * fetched in one multiData call before drawing.
 */
#include "CTalkListDelegate.h"

#include "CTalkListModel.h"
#include "resources/CImageFolders.h"

#include <QImageReader>
#include <QPainter>

#include <array>
#include <cmath>

namespace DLG_UI {

namespace {

// Image files of the list's own folder.
const QString kLiveImage = QStringLiteral("livecchat.png");
const QString kFileImage = QStringLiteral("filetran.png");

// The text boxes, relative to the row; widths count from the row's right edge.
constexpr int kTextLeft = 40;
// A text box is the row width minus 158 wide, so a 300-pixel row gives 142 pixels.
constexpr int kTextRightGap = 158;
constexpr int kTitleTop = 5;
constexpr int kMessageTop = 23;
constexpr int kTextHeight = 15;
// The time box starts 85 pixels left of the row's right edge.
constexpr int kTimeFromRight = 85;
constexpr int kTimeTop = 15;
constexpr int kTimeWidth = 100;
constexpr int kFileFromRight = 110;
constexpr int kFileTop = 8;
constexpr QSize kFileSize(24, 23);

// A row shows one line: line breaks in a last message read as spaces. Copies only when
// there is something to change.
QString OneLine(const QString& text)
{
    // Text without line breaks is returned as it is, without a copy.
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString line = text;
    // CRLF is replaced first, so that pair becomes one space, not two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(u'\n', u' ');
    line.replace(u'\r', u' ');
    return line;
}

} // namespace

std::span<const CTalkListDelegate::EPart> CTalkListDelegate::Layout(int photos)
{
    static constexpr EPart kOne[] = {EPart::Whole};
    static constexpr EPart kTwo[] = {EPart::Left, EPart::Right};
    static constexpr EPart kThree[] = {EPart::Top, EPart::BottomLeft, EPart::BottomRight};
    static constexpr EPart kFour[] = {EPart::TopLeft, EPart::TopRight, EPart::BottomLeft, EPart::BottomRight};
    // More than four photos use the four-part layout. Zero or fewer give an empty layout, which
    // DrawIcon avoids by asking for at least one.
    switch (std::min(photos, 4)) {
    case 1:
        return kOne;
    case 2:
        return kTwo;
    case 3:
        return kThree;
    case 4:
        return kFour;
    default:
        return {};
    }
}

QRect CTalkListDelegate::PartRect(EPart part, int side)
{
    // The second half takes the odd pixel: side 41 gives 20 and 21, so the parts tile the square
    // without gaps.
    const int half = side / 2;
    const int rest = side - half;
    switch (part) {
    case EPart::Whole:
        return {0, 0, side, side};
    case EPart::Left:
        return {0, 0, half, side};
    case EPart::Right:
        return {half, 0, rest, side};
    case EPart::Top:
        return {0, 0, side, half};
    case EPart::TopLeft:
        return {0, 0, half, half};
    case EPart::TopRight:
        return {half, 0, rest, half};
    case EPart::BottomLeft:
        return {0, half, half, rest};
    case EPart::BottomRight:
        return {half, half, rest, rest};
    }
    return {};
}

CTalkListDelegate::CTalkListDelegate(const CImageFolders& images, const QString& fontFamily, QObject* parent)
    : QStyledItemDelegate(parent), m_images(images), m_titleFont(fontFamily), m_smallFont(fontFamily),
      m_titleMetrics(m_titleFont), m_smallMetrics(m_smallFont), m_badgeFont(fontFamily),
      m_badgeMetrics(m_badgeFont)
{
    // The metrics were built before the font sizes were set, so each one is rebuilt after its font
    // changes.
    m_badgeFont.setPointSizeF(7);
    m_badgeFont.setBold(true);
    m_badgeMetrics = QFontMetrics(m_badgeFont);
    m_titleFont.setPointSize(8);
    m_titleFont.setBold(true);
    m_smallFont.setPointSizeF(7.5);
    m_titleMetrics = QFontMetrics(m_titleFont);
    m_smallMetrics = QFontMetrics(m_smallFont);
    m_titlePen = QPen(QColor::fromRgb(kTitleColour));
    m_greyPen = QPen(QColor::fromRgb(kGreyText));
    m_outlinePen = QPen(QColor::fromRgb(kOutlineColour), 1);
    m_separatorPen = QPen(QColor::fromRgb(kGreyText), 0.5);
    m_white = QBrush(Qt::white);
    m_selected = QBrush(QColor::fromRgb(kSelectedBackground));
    m_live = QBrush(QColor::fromRgb(kLiveBackground));
    m_badge = QBrush(QColor::fromRgb(kBadgeColour));
}

QRect CTalkListDelegate::BadgeRect(const QRect& icon, const QString& text) const
{
    // The badge is at least kBadgeHeight wide, so a short count gives a circle. Longer counts grow
    // leftwards, and the badge ends 4 pixels right of the icon and 3 pixels above it.
    const int width = std::max(kBadgeHeight, m_badgeMetrics.horizontalAdvance(text) + 8);
    return {icon.right() + 4 - width, icon.top() - 3, width, kBadgeHeight};
}

QSize CTalkListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // A list view stretches its rows to its width; asking for more would only bring a
    // horizontal scroll bar.
    return {kTextLeft, kRowHeight};
}

QString CTalkListDelegate::Fitted(const QString& text, EFont font, int width) const
{
    // Results are cached by text, width and font, and the cache owns the inserted copy.
    SFitKey key{text, width, font};
    if (const QString* cached = m_fitted.object(key))
        return *cached;
    const QFontMetrics& metrics = font == EFont::Title ? m_titleMetrics : m_smallMetrics;
    const QString line = metrics.elidedText(OneLine(text), Qt::ElideRight, width);
    m_fitted.insert(std::move(key), new QString(line));
    return line;
}

void CTalkListDelegate::ForgetPhotos()
{
    // Pieces are cached by path, part and size, so a photo replaced at the same path shows only
    // after this call.
    m_pieces.clear();
}

QImage CTalkListDelegate::DefaultPerson(int side)
{
    // Drawn at the requested side in device pixels; used when a photo path is empty or unreadable.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xDD, 0xE2, 0xE8));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xA9, 0xB2, 0xBD));
    const qreal s = side;
    // Head and shoulders, the shoulders running out of the bottom edge.
    painter.drawEllipse(QRectF(s * 0.32, s * 0.16, s * 0.36, s * 0.36));
    painter.drawEllipse(QRectF(s * 0.14, s * 0.58, s * 0.72, s * 0.64));
    return image;
}

const QPixmap& CTalkListDelegate::Image(const QString& name) const
{
    // Null pixmaps are cached too, so a missing file is looked up only once.
    auto it = m_imageFiles.find(name);
    if (it == m_imageFiles.end())
        it = m_imageFiles.insert(name, QPixmap(m_images.Path(CImageFolders::ListTalkBox, name)));
    return *it;
}

// A member's photo scaled to cover its part of the circle (centred, the overhang cut
// off) and cut to the circle's outline within that part.
QPixmap CTalkListDelegate::Piece(const QString& path, EPart part, int side, qreal ratio) const
{
    const SPieceKey key{path, part, side};
    if (const QPixmap* cached = m_pieces.object(key))
        return *cached;

    const QRect slot = PartRect(part, side);
    QImage photo;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // A large photo is decoded small where the format can do that cheaply (JPEG).
        const QSize full = reader.size();
        // The decode is scaled only when both sides exceed twice the target, and it keeps at least
        // 2 * side on each side, so the smooth scaling below still has detail.
        if (reader.supportsOption(QImageIOHandler::ScaledSize) && full.isValid() && full.width() > 2 * side &&
            full.height() > 2 * side)
            reader.setScaledSize(full.scaled(2 * side, 2 * side, Qt::KeepAspectRatioByExpanding));
        photo = reader.read();
    }
    if (photo.isNull())
        photo = DefaultPerson(side);
    // Scaled to cover the slot; the overhang falls outside the slot, and the brush offset below
    // centres it.
    const QImage scaled = photo.scaled(slot.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);

    QImage piece(slot.size(), QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    {
        QPainter painter(&piece);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QBrush brush(scaled);
        // The offset centres the scaled photo in the slot: a 30-wide scale in a 20-wide slot
        // shifts by -5.
        brush.setTransform(QTransform::fromTranslate((slot.width() - scaled.width()) / 2.0,
                                                     (slot.height() - scaled.height()) / 2.0));
        painter.setBrush(brush);
        // The whole circle, placed so that this part's square is the image.
        painter.drawEllipse(QRectF(-slot.x(), -slot.y(), side, side));
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(piece));
    // The piece is in device pixels; the ratio makes it draw at its logical size.
    pixmap.setDevicePixelRatio(ratio);
    m_pieces.insert(key, new QPixmap(pixmap));
    return pixmap;
}

void CTalkListDelegate::DrawIcon(QPainter* painter, const QRect& rect, const QStringList& photos) const
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The side is in device pixels, so a 30-pixel icon at ratio 2 gives 60 and pieces stay sharp
    // on dense screens.
    const int side = int(std::lround(rect.width() * ratio));
    // No photo at all still shows a person.
    const std::span<const EPart> parts = Layout(std::max<int>(1, int(photos.size())));
    // Photos beyond the layout's parts are ignored. A part without a photo gets an empty path,
    // which Piece turns into the default person.
    for (size_t i = 0; i < parts.size(); ++i) {
        const EPart part = parts[i];
        const QRect slot = PartRect(part, side);
        // Slot positions are converted back to logical coordinates.
        const QPointF at(rect.left() + slot.left() / ratio, rect.top() + slot.top() / ratio);
        painter->drawPixmap(
            at, Piece(qsizetype(i) < photos.size() ? photos[qsizetype(i)] : QString(), part, side, ratio));
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(m_outlinePen);
    painter->setBrush(Qt::NoBrush);
    // Inset by half a pixel so the one-pixel outline falls on whole pixels inside the icon.
    painter->drawEllipse(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->setRenderHint(QPainter::Antialiasing, false);
}

void CTalkListDelegate::DrawText(QPainter* painter, const QRect& box, EFont font, const QString& text) const
{
    if (box.width() <= 0 || text.isEmpty())
        return;
    const QFontMetrics& metrics = font == EFont::Title ? m_titleMetrics : m_smallMetrics;
    const QString line = Fitted(text, font, box.width());
    // Left-aligned and centred in the box's height; the text never exceeds the box.
    const int baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
    painter->drawText(QPoint(box.left(), baseline), line);
}

void CTalkListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    enum
    {
        Title,
        Message,
        Time,
        Unread,
        UnreadText,
        Live,
        Photos,
        File,
        Count
    };
    std::array<QModelRoleData, Count> roles{
        QModelRoleData(CTalkListModel::TitleRole),      QModelRoleData(CTalkListModel::LastMessageRole),
        QModelRoleData(CTalkListModel::TimeTextRole),   QModelRoleData(CTalkListModel::UnreadRole),
        QModelRoleData(CTalkListModel::UnreadTextRole), QModelRoleData(CTalkListModel::LiveGuestRole),
        QModelRoleData(CTalkListModel::PhotosRole),     QModelRoleData(CTalkListModel::FileTransferRole),
    };
    index.model()->multiData(index, roles);
    const bool live = roles[Live].data().toBool();

    painter->save();
    const QRect row = option.rect;
    const int left = row.left();
    const int top = row.top();
    const int right = row.left() + row.width();
    const bool selected = option.state & QStyle::State_Selected;
    // A live row keeps its own background even when selected.
    painter->fillRect(row, live ? m_live : selected ? m_selected : m_white);

    const QRect icon(left + kIconMargin, top + kIconMargin, kIconSide, kIconSide);
    if (live) {
        const QPixmap& sign = Image(kLiveImage);
        if (!sign.isNull())
            painter->drawPixmap(icon, sign);
    } else {
        DrawIcon(painter, icon, roles[Photos].data().toStringList());
    }
    // The number of waiting messages, not only that there are some: 300 must not look
    // like 1.
    if (roles[Unread].data().toBool()) {
        const QString count = roles[UnreadText].data().toString();
        const QRect badge = BadgeRect(icon, count);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_badge);
        painter->drawRoundedRect(QRectF(badge), kBadgeHeight / 2.0, kBadgeHeight / 2.0);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setFont(m_badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, count);
    }

    // The title and the message share this width, both starting at kTextLeft.
    const int textWidth = row.width() - kTextRightGap;
    painter->setFont(m_titleFont);
    painter->setPen(m_titlePen);
    DrawText(painter, QRect(left + kTextLeft, top + kTitleTop, textWidth, kTextHeight), EFont::Title,
             roles[Title].data().toString());
    painter->setFont(m_smallFont);
    painter->setPen(m_greyPen);
    DrawText(painter, QRect(left + kTextLeft, top + kMessageTop, textWidth, kTextHeight), EFont::Small,
             roles[Message].data().toString());
    // The time's box runs past the row's edge; what shows is cut at the edge.
    const int timeLeft = right - kTimeFromRight;
    // The width is min(100, 85), so the time box ends exactly at the row's right edge.
    DrawText(painter, QRect(timeLeft, top + kTimeTop, std::min(kTimeWidth, right - timeLeft), kTextHeight),
             EFont::Small, roles[Time].data().toString());

    if (roles[File].data().toBool()) {
        const QPixmap& sign = Image(kFileImage);
        if (!sign.isNull())
            painter->drawPixmap(QRect(QPoint(right - kFileFromRight, top + kFileTop), kFileSize), sign);
    }

    painter->setPen(m_separatorPen);
    // A thin separator along each row's bottom.
    painter->drawLine(left, row.bottom(), right - 1, row.bottom());
    painter->restore();
}

} // namespace DLG_UI
