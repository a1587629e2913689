#pragma once

#include <QAbstractButton>
#include <QPixmap>

class QPainter;

namespace DLG_UI {

// One category tab of the groupware row: its picture in three states (resting, under
// the mouse, pressed) and the number of unread items drawn on its top-right corner.
class CGroupwareTab : public QAbstractButton
{
    Q_OBJECT
public:
    CGroupwareTab(const QString& normal, const QString& hover, const QString& pressed,
                  QWidget* parent = nullptr);

    // The unread items; the badge shows nothing for 0 and "99+" above 99.
    void SetCount(int count);
    int Count() const { return m_nCount; }
    // What the badge shows now.
    QString Badge() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_hover;
    QPixmap m_pressed;
    bool m_bHover = false;
    int m_nCount = 0;
};

} // namespace DLG_UI
