#pragma once

#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

class CMainData;
class CImageButton;

namespace DLG_UI {

// The recipients of a memo as a row of name chips that wraps into lines. A click on a
// chip's remove mark (its last 15 pixels) asks to remove it; so do Delete and Backspace
// on a chip that has the keyboard focus (chips are in the Tab order, Left and Right
// move between them). When the lines do not fit, two buttons on the right scroll them
// a line at a time. The owner keeps the list: it answers removeRequested by removing
// the entry and calling SetNames again.
class CUserHair : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGap = 4;           // between chips and between lines
    static constexpr int kRightReserve = 21; // room for the scroll buttons
    static constexpr int kMarkSize = 10;
    static constexpr int kMarkRight = 14; // the mark's left edge, from the chip's right edge
    static constexpr int kMarkTop = 4;
    static constexpr int kRemoveZone = 15; // the chip's last pixels that remove it
    static constexpr int kButtonRight = 17;
    static constexpr int kLowerButtonBottom = 20;
    static constexpr int kTextLeft = 6;

    explicit CUserHair(const CMainData& data, QWidget* parent = nullptr);

    void SetNames(const QStringList& names);
    QStringList Names() const { return m_names; }
    int Count() const { return int(m_names.size()); }
    // The chip widget of an entry (null when out of range).
    QWidget* Chip(int index) const;
    // Where an entry's chip is, in this widget's coordinates (it may lie outside when
    // scrolled away).
    QRect ChipRect(int index) const;

    int LineCount() const { return m_nLines; }
    int FirstLine() const { return m_nFirstLine; }
    int VisibleLines() const;
    bool ScrollUp();
    bool ScrollDown();
    CImageButton* UpButton() const { return m_pUp; }
    CImageButton* DownButton() const { return m_pDown; }

    QSize sizeHint() const override { return {300, 70}; }
    QSize minimumSizeHint() const override;

signals:
    void removeRequested(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CHairChip;
    void Layout();
    void ShowLine(int line);
    int ChipHeight() const;
    int LineOf(int index) const { return index >= 0 && index < m_lines.size() ? m_lines[index] : 0; }
    // From a chip: remove it (by keyboard when focus should stay in the row).
    void ChipRemove(int index, bool keyboard);
    void ChipFocused(int index);
    void MoveFocus(int from, int step);

    QPixmap m_back;
    QPixmap m_mark;
    QStringList m_names;
    QList<QWidget*> m_chips;
    QList<int> m_lines; // the line of each chip
    QWidget* m_pCanvas;
    CImageButton* m_pUp;
    CImageButton* m_pDown;
    int m_nLines = 0;
    int m_nFirstLine = 0;
    int m_nFocusAfter = -1;
};

} // namespace DLG_UI
