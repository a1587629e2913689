#pragma once

#include <QPixmap>
#include <QWidget>

namespace DLG_UI {

// The strip over the bottom of a transcript scrolled up: who wrote the newest message
// and its first line. A click takes the transcript back to the end.
class COChatViewLastMessage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 50;
    static constexpr int kSideMargin = 50;
    static constexpr unsigned kBackground = 0xDAEBF8;

    explicit COChatViewLastMessage(QWidget* parent = nullptr);

    // photo: the sender's photo, already cut to its circle (null: none).
    void SetMessage(const QPixmap& photo, const QString& name, const QString& text);
    void Clear();
    const QString& Name() const { return m_strName; }
    const QString& Text() const { return m_strText; }

    // Over the bottom of a parent area of this size.
    void Place(const QSize& area);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_photo;
    QString m_strName;
    QString m_strText;
};

} // namespace DLG_UI
