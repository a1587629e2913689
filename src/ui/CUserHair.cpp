#include "CUserHair.h"

#include "CImageButton.h"
#include "app/CMainData.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>

namespace DLG_UI {

// One recipient: the name on the chip background with the remove mark at its right end.
class CHairChip : public QWidget
{
public:
    CHairChip(CUserHair& hair, QWidget* parent) : QWidget(parent), m_hair(hair)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::ArrowCursor);
    }
    void Set(int index, const QString& name)
    {
        m_nIndex = index;
        if (name == m_strName)
            return;
        m_strName = name;
        setToolTip(name);
        setAccessibleName(name);
        update();
    }
    int WidthFor(int maxWidth) const
    {
        const int wanted =
            CUserHair::kTextLeft + fontMetrics().horizontalAdvance(m_strName) + 4 + CUserHair::kRemoveZone;
        return std::max(std::min(wanted, maxWidth), CUserHair::kTextLeft + CUserHair::kRemoveZone);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = rect();
        if (!m_hair.m_back.isNull()) {
            painter.drawPixmap(area, m_hair.m_back);
        } else {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QColor(0xA9, 0xBE, 0xDC));
            painter.setBrush(QColor(0xE4, 0xEC, 0xF8));
            painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        const QRect mark(width() - CUserHair::kMarkRight, CUserHair::kMarkTop, CUserHair::kMarkSize,
                         CUserHair::kMarkSize);
        if (!m_hair.m_mark.isNull()) {
            painter.drawPixmap(mark, m_hair.m_mark);
        } else {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0x6B, 0x73, 0x80), 1.6));
            const QRectF cross = QRectF(mark).adjusted(2, 2, -2, -2);
            painter.drawLine(cross.topLeft(), cross.bottomRight());
            painter.drawLine(cross.topRight(), cross.bottomLeft());
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        const QRect text(CUserHair::kTextLeft, 0, width() - CUserHair::kTextLeft - CUserHair::kRemoveZone - 2,
                         height());
        painter.setPen(Qt::black);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_strName, Qt::ElideRight, text.width()));
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = area.adjusted(1, 1, -1, -1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
    bool InRemoveZone(const QPoint& pos) const
    {
        return rect().contains(pos) && pos.x() >= width() - CUserHair::kRemoveZone;
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_bPressedOnMark = event->button() == Qt::LeftButton && InRemoveZone(event->position().toPoint());
        QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool remove = m_bPressedOnMark && event->button() == Qt::LeftButton &&
                            InRemoveZone(event->position().toPoint());
        m_bPressedOnMark = false;
        if (remove)
            m_hair.ChipRemove(m_nIndex, false);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            m_hair.ChipRemove(m_nIndex, true);
            return;
        case Qt::Key_Left:
            m_hair.MoveFocus(m_nIndex, -1);
            return;
        case Qt::Key_Right:
            m_hair.MoveFocus(m_nIndex, 1);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        m_hair.ChipFocused(m_nIndex);
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    CUserHair& m_hair;
    QString m_strName;
    int m_nIndex = -1;
    bool m_bPressedOnMark = false;
};

CUserHair::CUserHair(const CMainData& data, QWidget* parent) : QWidget(parent)
{
    m_back.load(data.ImagePath(CImageFolders::Wisper, QStringLiteral("whisper-name.png")));
    m_mark.load(data.ImagePath(CImageFolders::Wisper, QStringLiteral("whisper-cancel-2.png")));
    const auto image = [&data](const char* name) {
        return data.ImagePath(CImageFolders::Wisper, QString::fromLatin1(name));
    };
    m_pCanvas = new QWidget(this);
    m_pUp = new CImageButton(image("whisper-top.png"), image("whisper-top2.png"), image("whisper-top3.png"),
                             this);
    m_pDown = new CImageButton(image("whisper-under.png"), image("whisper-under2.png"),
                               image("whisper-under3.png"), this);
    m_pUp->setObjectName(QStringLiteral("hairUp"));
    m_pDown->setObjectName(QStringLiteral("hairDown"));
    m_pUp->setText(QStringLiteral("\u25B2"));
    m_pDown->setText(QStringLiteral("\u25BC"));
    for (CImageButton* button : {m_pUp, m_pDown}) {
        QSize size = button->sizeHint();
        if (size.width() > kButtonRight || size.height() > kLowerButtonBottom)
            size = QSize(13, 15); // no images of ours: a size that fits the margin
        button->setFixedSize(size);
        button->hide();
    }
    connect(m_pUp, &QAbstractButton::clicked, this, &CUserHair::ScrollUp);
    connect(m_pDown, &QAbstractButton::clicked, this, &CUserHair::ScrollDown);
    setFocusPolicy(Qt::NoFocus);
}

QSize CUserHair::minimumSizeHint() const
{
    return {kRightReserve + 60, ChipHeight()};
}

int CUserHair::ChipHeight() const
{
    // Room for the mark with its margin, and for the name.
    return std::max(kMarkTop + kMarkSize + 6, fontMetrics().height() + 6);
}

void CUserHair::SetNames(const QStringList& names)
{
    m_names = names;
    while (m_chips.size() > m_names.size())
        delete m_chips.takeLast();
    while (m_chips.size() < m_names.size()) {
        auto* chip = new CHairChip(*this, m_pCanvas);
        chip->setObjectName(QStringLiteral("chip"));
        m_chips.append(chip);
    }
    for (int i = 0; i < m_chips.size(); ++i) {
        static_cast<CHairChip*>(m_chips[i])->Set(i, m_names[i]);
        m_chips[i]->show();
    }
    Layout();
    if (m_nFocusAfter >= 0 && !m_chips.isEmpty()) {
        const int index = std::min(m_nFocusAfter, int(m_chips.size()) - 1);
        m_chips[index]->setFocus(Qt::OtherFocusReason);
        ShowLine(LineOf(index));
    }
    m_nFocusAfter = -1;
}

QWidget* CUserHair::Chip(int index) const
{
    return index >= 0 && index < m_chips.size() ? m_chips[index] : nullptr;
}

QRect CUserHair::ChipRect(int index) const
{
    const QWidget* chip = Chip(index);
    return chip ? chip->geometry().translated(m_pCanvas->pos()) : QRect();
}

int CUserHair::VisibleLines() const
{
    const int line = ChipHeight() + kGap;
    return std::max(1, (height() + kGap) / line);
}

void CUserHair::Layout()
{
    const int chipHeight = ChipHeight();
    const int room = std::max(width() - kRightReserve, kTextLeft + kRemoveZone);
    int x = 0;
    int line = 0;
    m_lines.clear();
    for (QWidget* widget : std::as_const(m_chips)) {
        auto* chip = static_cast<CHairChip*>(widget);
        const int w = chip->WidthFor(room);
        // A chip that does not fit starts the next line (the first of a line always stays).
        if (x > 0 && x + w > room) {
            x = 0;
            ++line;
        }
        chip->setGeometry(x, line * (chipHeight + kGap), w, chipHeight);
        m_lines.append(line);
        x += w + kGap;
    }
    m_nLines = m_chips.isEmpty() ? 0 : line + 1;
    m_pCanvas->resize(room, std::max(height(), m_nLines * (chipHeight + kGap)));
    ShowLine(m_nFirstLine);
}

void CUserHair::ShowLine(int line)
{
    const int last = std::max(0, m_nLines - VisibleLines());
    // Scrolled so that `line` is in view, moving as little as possible.
    int first = m_nFirstLine;
    if (line < first)
        first = line;
    else if (line >= first + VisibleLines())
        first = line - VisibleLines() + 1;
    m_nFirstLine = std::clamp(first, 0, last);
    m_pCanvas->move(0, -m_nFirstLine * (ChipHeight() + kGap));
    const bool overflow = m_nLines > VisibleLines();
    m_pUp->setVisible(overflow);
    m_pDown->setVisible(overflow);
    m_pUp->setEnabled(m_nFirstLine > 0);
    m_pDown->setEnabled(m_nFirstLine < last);
    m_pUp->move(width() - kButtonRight, 0);
    m_pDown->move(width() - kButtonRight, height() - kLowerButtonBottom);
    m_pUp->raise();
    m_pDown->raise();
}

bool CUserHair::ScrollUp()
{
    if (m_nFirstLine <= 0)
        return false;
    ShowLine(m_nFirstLine - 1);
    return true;
}

bool CUserHair::ScrollDown()
{
    if (m_nFirstLine + VisibleLines() >= m_nLines)
        return false;
    ShowLine(m_nFirstLine + VisibleLines());
    return true;
}

void CUserHair::ChipRemove(int index, bool keyboard)
{
    if (index < 0 || index >= m_names.size())
        return;
    // The next chip (or the one before the last) takes the focus, so Delete can go on.
    m_nFocusAfter = keyboard ? index : -1;
    emit removeRequested(index);
    m_nFocusAfter = -1;
}

void CUserHair::ChipFocused(int index)
{
    ShowLine(LineOf(index));
}

void CUserHair::MoveFocus(int from, int step)
{
    const int to = from + step;
    if (to >= 0 && to < m_chips.size())
        m_chips[to]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

void CUserHair::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CUserHair::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y();
    if (steps > 0)
        ScrollUp();
    else if (steps < 0)
        ScrollDown();
    event->accept();
}

void CUserHair::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Layout();
}

} // namespace DLG_UI
