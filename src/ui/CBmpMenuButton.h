#pragma once

#include <QAbstractButton>
#include <QPixmap>

class CMainData;
class QMenu;

namespace COM_CONTROL {

// The own-status button: the large image of the status it shows; a left press opens
// the menu of the statuses a user may choose.
class CBmpMenuButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CBmpMenuButton(const CMainData& data, QWidget* parent = nullptr);

    int Code() const { return m_nCode; }
    // Shows a code without telling anyone (the server reported it).
    void ShowCode(int code);
    QMenu* Menu() const { return m_pMenu; }
    QSize sizeHint() const override { return {54, 52}; }

    // The statuses of the menu, in its order, with their language keys.
    static const QList<QPair<int, const char*>>& MenuStatuses();
    static QString LargeImage(int code);
    static QString SmallImage(int code);
    // Of a picture "name.png" and its larger copies "name@2x.png", "@3x", "@4x",
    // "@6x", "@9x": the smallest at least `devicePixels` wide, else the widest there is.
    static QString SharpestFile(const QString& path, int devicePixels);
    // Where the picture goes in the button.
    QRect PictureRect() const;

signals:
    void statusChosen(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const CMainData& m_data;
    QMenu* m_pMenu;
    int m_nCode = 1;
    QPixmap m_picture;
    int m_nCachedCode = -1;
    int m_nCachedPixels = 0;
};

} // namespace COM_CONTROL
