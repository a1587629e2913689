#pragma once

#include "ui/CNotifierMotion.h"
#include "ui/SNotice.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace DLG_UI {

// The small skinned window that slides out of the desktop panel to announce a notice,
// stays a while (as long as the pointer rests on its text), slides back, and tells its
// owner of a click. It never takes the focus from what the user is typing in.
class CTaskbarNotifier : public QWidget, public INoticeDisplay
{
    Q_OBJECT

public:
    enum EState
    {
        kHidden = 0,
        kAppearing = 1,
        kShowing = 2,
        kDisappearing = 3,
    };

    // The title strip takes clicks that only dismiss; the text below it opens the notice.
    static constexpr int kTextAreaTop = 26;
    static constexpr int kTitleStripBottom = 24;

    // The skin picture gives the window its size and its shape. A missing picture leaves
    // a plain rectangle of the same size, so a notice still shows.
    explicit CTaskbarNotifier(const QString& skinPath = DefaultSkinPath());
    ~CTaskbarNotifier() override;

    static QString DefaultSkinPath();
    void SetSkin(const QImage& skin);

    // Shows the notice, or takes its content over when a notice is already out.
    void ShowNotice(const SNotice& notice) override;

    // A notice window of its own (one per groupware notice) goes away for good once it
    // has slid back.
    void SetSelfDeleting(bool on) { m_bSelfDeleting = on; }
    // Nothing shows while this says the desk is locked.
    void SetLockedSource(std::function<bool()> locked) { m_locked = std::move(locked); }
    void SetTextColors(const QColor& text, const QColor& hover);
    // The slide's tick; 10 ms unless a test runs it faster.
    void SetStepInterval(int ms) { m_nStepInterval = qMax(1, ms); }
    // The screen and the part of it left to windows; the primary screen unless set.
    struct SDesktop
    {
        QRect screen;
        QRect available;
    };
    void SetDesktopSource(std::function<SDesktop()> desktop) { m_desktop = std::move(desktop); }

    // The three timers' work, one tick each: grow, stay over, shrink.
    void AppearStep();
    void StayOver();
    void DisappearStep();

    int State() const { return m_nState; }
    int Edge() const { return m_nEdge; }
    const SEdgeRect& Taskbar() const { return m_rcTaskbar; }
    SSlideSteps AppearMotion() const { return m_appear; }
    SSlideSteps DisappearMotion() const { return m_disappear; }
    // Where the window is meant to stand; the system may refuse a size of zero.
    QRect SlideGeometry() const { return m_rcSlide; }
    int Kind() const { return m_nKind; }
    const QString& Key() const { return m_strKey; }
    const QString& Title() const { return m_strTitle; }
    const QString& Line1() const { return m_strLine1; }
    const QString& Line2() const { return m_strLine2; }
    bool IsMouseOver() const { return m_bMouseOver; }
    bool HasPhoto() const { return !m_photo.isNull(); }
    // Which timer runs: 0 none, 1 appear, 2 stay, 3 disappear; its period in ms.
    int RunningTimer() const;
    int RunningPeriod() const;

signals:
    void clicked(int kind, QString key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SDesktop Desktop() const;
    void PlaceAt(int visible);
    void StartTimer(QTimer& timer, int ms);
    void StopTimers();
    void HideNow();
    void SetMouseOver(bool over);

    QPixmap m_skin;
    QImage m_photo;
    int m_nKind = 0;
    QString m_strKey;
    QString m_strTitle;
    QString m_strLine1;
    QString m_strLine2;
    int m_nStayMs = 0;
    int m_nState = kHidden;
    int m_nEdge = kEdgeBottom;
    int m_nStepInterval = 10;
    int m_nVisible = 0;
    SEdgeRect m_rcTaskbar;
    QRect m_rcSlide;
    SSlideSteps m_appear;
    SSlideSteps m_disappear;
    bool m_bMouseOver = false;
    bool m_bSelfDeleting = false;
    bool m_bFinished = false;
    QColor m_clrText = QColor(0, 0, 0);
    QColor m_clrHover = QColor(0, 0, 200);
    QFont m_fontNormal;
    QFont m_fontUnderline;
    QTimer m_timerAppear;
    QTimer m_timerStay;
    QTimer m_timerDisappear;
    std::function<bool()> m_locked;
    std::function<SDesktop()> m_desktop;
};

} // namespace DLG_UI
