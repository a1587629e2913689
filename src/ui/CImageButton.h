#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A button drawn from three images: normal, under the mouse, pressed.
class CImageButton : public QAbstractButton
{
    Q_OBJECT
public:
    CImageButton(const QString& normal, const QString& hover, const QString& pressed,
                 QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_hover;
    QPixmap m_pressed;
    bool m_bHover = false;
};
