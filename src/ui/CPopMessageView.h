#pragma once

#include <QDialog>
#include <QPoint>
#include <QTimer>

#include <functional>

namespace COM_CONTROL {
class COHtmlView;
}

namespace DLG_UI {

// The whole-message popup of a chat window: a long message in full, opened from the
// transcript's whole-message link. It appears a moment after the click next to the
// mouse, without taking the focus, and goes away by itself once the mouse has left it.
// The message is shown as text: any markup in it is shown, never read.
class CPopMessageView : public QDialog
{
    Q_OBJECT
public:
    struct STimings
    {
        int showDelayMs = 250; // from the click to the popup
        // How often the popup looks whether the mouse has left it. It only has to keep
        // pace with the screen, so it does not look every millisecond.
        int hideCheckMs = 15;
    };
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 450;
    static constexpr int kMaxShownHeight = 500;
    static constexpr int kMinShownHeight = 60; // even when the click is near the bottom

    explicit CPopMessageView(QWidget* parent = nullptr);

    // Shows the text near the mouse, after the show delay.
    void Show(const QString& text);

    // The page shown for a message: the text escaped, line breaks as "<br>".
    static QString PopupDocument(const QString& text);

    COM_CONTROL::COHtmlView* View() const { return m_pView; }
    void SetTimings(const STimings& timings) { m_timings = timings; }
    // Where the mouse is (tests put it where they need it).
    void SetCursorSource(std::function<QPoint()> source) { m_cursorPos = std::move(source); }

    // What the hide timer does on every tick: hides the popup once the mouse has moved
    // and is not over it.
    void CheckMouse();

private:
    void Appear();

    COM_CONTROL::COHtmlView* m_pView;
    STimings m_timings;
    std::function<QPoint()> m_cursorPos;
    QPoint m_recorded;
    QTimer m_showTimer;
    QTimer m_hideTimer;
};

} // namespace DLG_UI
