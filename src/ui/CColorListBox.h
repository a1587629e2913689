#pragma once

#include <QColor>
#include <QListWidget>

namespace COM_CONTROL {

// The colour list of the font dialog: one 20-pixel row per colour, a 16 by 16 swatch
// and the colour's name; the selected row is blue with white text.
class CColorListBox : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr QRgb kSelectedBackground = 0xFF3399FF;

    explicit CColorListBox(QWidget* parent = nullptr);

    // Adds a row; returns its index.
    int AddColor(const QString& name, const QColor& colour);
    // The colour of a row (invalid for a row that is not there).
    QColor Color(int row) const;
    // The row with exactly this red, green and blue, or -1.
    int FindColor(const QColor& colour) const;
    // The selected row's colour, invalid when none is selected.
    QColor SelectedColor() const;
};

} // namespace COM_CONTROL
