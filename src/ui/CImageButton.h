#pragma once

#include <QAbstractButton>
#include <QPixmap>

class QPainter;

// A button drawn from three images: normal, under the mouse, pressed. It takes no
// keyboard focus unless given a focus policy; with focus it shows a frame and Enter
// presses it as Space does.
class CImageButton : public QAbstractButton
{
    Q_OBJECT
public:
    CImageButton(const QString& normal, const QString& hover, const QString& pressed,
                 QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Draws the caption (the button's text) beside the image instead of only when the
    // images are missing; for buttons whose picture is an icon.
    void SetCaptionBeside(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DrawFocusFrame(QPainter& painter) const;

    QPixmap m_normal;
    QPixmap m_hover;
    QPixmap m_pressed;
    bool m_bHover = false;
    bool m_bCaptionBeside = false;
};
