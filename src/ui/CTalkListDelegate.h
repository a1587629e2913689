#pragma once

#include <QCache>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPen>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <span>

class CImageFolders;

namespace DLG_UI {

// Draws a talk-list row, 40 pixels high: the room's picture (the live-chat sign, or the
// members' photos in one circle), its title and last message, the time, the unread mark
// and the file-transfer mark. The texts and flags come from CTalkListModel's roles.
//
// Scrolling a long list must cost little: every photo is scaled and cut to its part of
// the circle once and kept in a small cache of such pieces (keyed by file, part and
// size); a row is then a few pixmap copies and three lines of text.
class CTalkListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kIconSide = 30;
    static constexpr int kIconMargin = 5;
    static constexpr unsigned kLiveBackground = 0xFCC403;
    static constexpr unsigned kSelectedBackground = 0xDCECF5;
    static constexpr unsigned kTitleColour = 0x414242;
    static constexpr unsigned kGreyText = 0xBFBFBF; // last message, time, separator
    static constexpr unsigned kOutlineColour = 0xA7AAAD;
    static constexpr unsigned kBadgeColour = 0xE5484D;
    static constexpr int kBadgeHeight = 14;
    // Photo pieces kept: enough for every row of a tall window several times over.
    static constexpr int kPieceCacheSize = 600;

    // Where a photo goes in the circle: the whole of it, a half or a quarter.
    enum class EPart : quint8
    {
        Whole,
        Left,
        Right,
        Top,
        TopLeft,
        TopRight,
        BottomLeft,
        BottomRight,
    };
    // The parts of the circle for 1 to 4 photos, in member order: 1 fills it, 2 split it
    // left and right, 3 put the first across the top and the others in the bottom
    // quarters, 4 fill the quarters. Empty for none.
    static std::span<const EPart> Layout(int photos);
    // The part's square within a circle of this side.
    static QRect PartRect(EPart part, int side);

    // The texts use the interface font family.
    explicit CTalkListDelegate(const CImageFolders& images,
                               const QString& fontFamily = QStringLiteral("Verdana"),
                               QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Photos were downloaded or replaced: every piece is made again from the files.
    void ForgetPhotos();
    int CachedPieces() const { return m_pieces.size(); }

    // Where the unread count of a row goes: a pill whose right edge sits at the icon's
    // top-right corner, as wide as the text needs.
    QRect BadgeRect(const QRect& icon, const QString& text) const;

    // The anonymous person drawn for a member without a readable photo, as a square
    // image of this side in device pixels.
    static QImage DefaultPerson(int side);

private:
    struct SPieceKey
    {
        QString path;
        EPart part;
        int side; // of the whole circle, in device pixels
        bool operator==(const SPieceKey&) const = default;
        friend size_t qHash(const SPieceKey& key, size_t seed) noexcept
        {
            return qHashMulti(seed, key.path, quint8(key.part), key.side);
        }
    };

    void DrawIcon(QPainter* painter, const QRect& rect, const QStringList& photos) const;
    QPixmap Piece(const QString& path, EPart part, int side, qreal ratio) const;
    const QPixmap& Image(const QString& name) const;
    enum class EFont : quint8
    {
        Title,
        Small,
    };
    void DrawText(QPainter* painter, const QRect& box, EFont font, const QString& text) const;
    // The text as it fits the width: cut with an ellipsis, on one line.
    QString Fitted(const QString& text, EFont font, int width) const;

    const CImageFolders& m_images;
    QFont m_titleFont;
    QFont m_smallFont;
    QFontMetrics m_titleMetrics;
    QFontMetrics m_smallMetrics;
    QFont m_badgeFont;
    QFontMetrics m_badgeMetrics;
    mutable QCache<SPieceKey, QPixmap> m_pieces{kPieceCacheSize};
    // Measuring a text to cut it costs as much as drawing it: each text is cut once for
    // its width and kept while its row is likely to come back into view.
    struct SFitKey
    {
        QString text;
        int width;
        EFont font;
        bool operator==(const SFitKey&) const = default;
        friend size_t qHash(const SFitKey& key, size_t seed) noexcept
        {
            return qHashMulti(seed, key.text, key.width, quint8(key.font));
        }
    };
    mutable QCache<SFitKey, QString> m_fitted{3 * kPieceCacheSize};
    // Made once: a pen or brush made while painting is an allocation per row.
    QPen m_titlePen;
    QPen m_greyPen;
    QPen m_outlinePen;
    QPen m_separatorPen;
    QBrush m_white;
    QBrush m_selected;
    QBrush m_live;
    QBrush m_badge;
    mutable QHash<QString, QPixmap> m_imageFiles;
};

} // namespace DLG_UI
