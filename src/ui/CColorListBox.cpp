/*
 * A single-selection list of named colours: each row's colour is stored on its item under
 * Qt::UserRole, and a delegate paints every row at a fixed height with a swatch and the name.
 * Color, FindColor and SelectedColor read the stored colours back.
 */
#include "CColorListBox.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace COM_CONTROL {

namespace {

constexpr int kColourRole = Qt::UserRole;

class CColorRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only the height is fixed; with uniform item sizes set, the view can use one hint for all
        // rows.
        return {QStyledItemDelegate::sizeHint(option, index).width(), CColorListBox::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect row = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(row, selected ? QColor::fromRgba(CColorListBox::kSelectedBackground)
                                        : QColor(Qt::white));
        const QColor swatch = index.data(kColourRole).value<QColor>();
        // The swatch spans x 4 to 20 of the row, so the name drawn from 20 starts right at its
        // edge.
        painter->fillRect(QRect(row.left() + 4, row.top() + 2, 16, 16), swatch);
        QFont font(QStringLiteral("Verdana"));
        font.setPointSize(8);
        painter->setFont(font);
        painter->setPen(selected ? Qt::white : Qt::black);
        painter->drawText(QRect(row.left() + 20, row.top(), row.width() - 20, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("colorList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new CColorRowDelegate(this));
}

int CColorListBox::AddColor(const QString& name, const QColor& colour)
{
    auto* item = new QListWidgetItem(name, this);
    // Stored as an RGB spec, so a colour given as HSV or another spec reads back in a form that
    // can be compared.
    item->setData(kColourRole, colour.toRgb());
    return row(item);
}

QColor CColorListBox::Color(int row) const
{
    const QListWidgetItem* entry = item(row);
    // A row out of range has no item and gives an invalid colour.
    return entry ? entry->data(kColourRole).value<QColor>() : QColor();
}

int CColorListBox::FindColor(const QColor& colour) const
{
    if (!colour.isValid())
        return -1;
    // Alpha is masked off: 0x80FF0000 and 0xFFFF0000 both give 0xFF0000 and match.
    const QRgb wanted = colour.rgb() & 0xFFFFFF;
    for (int i = 0; i < count(); ++i)
        if ((Color(i).rgb() & 0xFFFFFF) == wanted)
            return i;
    return -1;
}

QColor CColorListBox::SelectedColor() const
{
    const QList<QListWidgetItem*> chosen = selectedItems();
    return chosen.isEmpty() ? QColor() : chosen.front()->data(kColourRole).value<QColor>();
}

} // namespace COM_CONTROL
