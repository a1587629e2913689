#include "CTaskbarNotifier.h"

#include "resources/CImageFolders.h"
#include "resources/DiagLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

namespace DLG_UI {

namespace {

// The size a notice keeps when its skin picture is missing.
constexpr QSize kFallbackSize(250, 100);

// Where the texts go, in window coordinates.
const QRect kTitleRect(QPoint(100, 10), QPoint(229, 29));
const QRect kPhotoRect(7, 30, 57, 50);
const QRect kColleagueLineRect(QPoint(72, 50), QPoint(239, 69));
const QRect kUpperLineRect(QPoint(5, 40), QPoint(239, 69));
const QRect kLowerLineRect(QPoint(5, 60), QPoint(239, 89));

// Transparent pixels, and black ones for a skin drawn without alpha, are not part of the
// window.
QRegion SkinShape(const QImage& skin)
{
    const QImage image = skin.convertToFormat(QImage::Format_ARGB32);
    QRegion shape;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool inside = x < image.width() && qAlpha(row[x]) >= 128 && (row[x] & 0xFFFFFF) != 0;
            if (inside && start < 0)
                start = x;
            else if (!inside && start >= 0) {
                shape += QRect(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    return shape;
}

// Every text is drawn on one line as it is: no markup, no line breaks.
QString OneLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

void DrawLine(QPainter& p, const QRect& rect, const QString& text, int alignment)
{
    const QString shown = p.fontMetrics().elidedText(OneLine(text), Qt::ElideRight, rect.width());
    p.drawText(rect, alignment | Qt::TextSingleLine, shown);
}

} // namespace

CTaskbarNotifier::CTaskbarNotifier(const QString& skinPath)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A notice, not a window of its own: placed by us, not by the window manager, and
    // so left out of the panel's window list.
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("TaskbarNotifier"));
    m_fontNormal = QApplication::font();
    m_fontUnderline = m_fontNormal;
    m_fontUnderline.setUnderline(true);

    QImage skin(skinPath);
    if (skin.isNull())
        DiagLog(QStringLiteral("notice skin not loaded: ") + skinPath);
    SetSkin(skin);

    m_timerAppear.setTimerType(Qt::PreciseTimer);
    m_timerDisappear.setTimerType(Qt::PreciseTimer);
    connect(&m_timerAppear, &QTimer::timeout, this, &CTaskbarNotifier::AppearStep);
    connect(&m_timerStay, &QTimer::timeout, this, &CTaskbarNotifier::StayOver);
    connect(&m_timerDisappear, &QTimer::timeout, this, &CTaskbarNotifier::DisappearStep);
}

CTaskbarNotifier::~CTaskbarNotifier() = default;

QString CTaskbarNotifier::DefaultSkinPath()
{
    return FindProgramFolder() + QStringLiteral("/image/notifier/taskbar_notifier.png");
}

void CTaskbarNotifier::SetSkin(const QImage& skin)
{
    if (skin.isNull()) {
        QPixmap plain(kFallbackSize);
        plain.fill(palette().color(QPalette::Window));
        m_skin = plain;
        clearMask();
    } else {
        m_skin = QPixmap::fromImage(skin);
        setMask(SkinShape(skin));
    }
    if (m_nState == kHidden)
        resize(m_skin.size());
    else
        PlaceAt(qMin(m_nVisible, SlideLength(m_nEdge, m_skin.size())));
}

void CTaskbarNotifier::SetTextColors(const QColor& text, const QColor& hover)
{
    m_clrText = text;
    m_clrHover = hover;
    update();
}

CTaskbarNotifier::SDesktop CTaskbarNotifier::Desktop() const
{
    if (m_desktop)
        return m_desktop();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return {screen->geometry(), screen->availableGeometry()};
    return {QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)};
}

void CTaskbarNotifier::ShowNotice(const SNotice& notice)
{
    // A notice window that has slid back for good is only waiting to be deleted.
    if (m_bFinished || (m_locked && m_locked()))
        return;

    m_nKind = notice.kind;
    m_strKey = notice.key;
    m_strTitle = notice.title;
    m_strLine1 = notice.line1;
    m_strLine2 = notice.line2;
    m_nStayMs = notice.stayMs;
    m_photo = QImage();
    if (m_nKind == SNotice::kColleague) {
        m_strLine2.clear();
        // A photo that does not load is simply left out. It is stretched to its box once
        // here rather than on every repaint of the slide.
        if (!notice.photoPath.isEmpty() && m_photo.load(notice.photoPath))
            m_photo = m_photo.scaled(kPhotoRect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    const SDesktop desktop = Desktop();
    m_rcTaskbar = TaskbarRect(desktop.screen, desktop.available);
    DebugDetail(QString::asprintf("[MESS]rcTaskbar: %d,%d,%d,%d", m_rcTaskbar.left, m_rcTaskbar.right,
                                  m_rcTaskbar.top, m_rcTaskbar.bottom));
    m_nEdge = TaskbarEdge(m_rcTaskbar, desktop.screen);

    const int length = SlideLength(m_nEdge, m_skin.size());
    m_appear = SlideSteps(notice.appearMs, m_nStepInterval, length);
    m_disappear = SlideSteps(notice.disappearMs, m_nStepInterval, length);

    switch (m_nState) {
    case kHidden:
        PlaceAt(0);
        show();
        m_nState = kAppearing;
        StartTimer(m_timerAppear, m_appear.period);
        break;
    case kAppearing:
        // The next tick places it against the panel as it is now.
        update();
        break;
    case kShowing:
        PlaceAt(length);
        update();
        StartTimer(m_timerStay, m_nStayMs);
        break;
    case kDisappearing:
        m_timerDisappear.stop();
        m_nState = kShowing;
        StartTimer(m_timerStay, m_nStayMs);
        PlaceAt(length);
        update();
        break;
    }
}

void CTaskbarNotifier::AppearStep()
{
    if (m_nState != kAppearing)
        return;
    const int length = SlideLength(m_nEdge, m_skin.size());
    const int visible = m_nVisible + m_appear.increment;
    if (visible < length) {
        PlaceAt(visible);
        return;
    }
    PlaceAt(length);
    m_timerAppear.stop();
    m_nState = kShowing;
    StartTimer(m_timerStay, m_nStayMs);
}

void CTaskbarNotifier::StayOver()
{
    if (m_nState != kShowing)
        return;
    // Someone reading it keeps it out; the timer asks again a stay later.
    if (m_bMouseOver)
        return;
    m_timerStay.stop();
    m_nState = kDisappearing;
    StartTimer(m_timerDisappear, m_disappear.period);
}

void CTaskbarNotifier::DisappearStep()
{
    if (m_nState != kDisappearing)
        return;
    const int visible = m_nVisible - m_disappear.increment;
    if (visible > 0) {
        PlaceAt(visible);
        return;
    }
    HideNow();
}

void CTaskbarNotifier::HideNow()
{
    StopTimers();
    m_nVisible = 0;
    m_rcSlide = QRect();
    hide();
    m_nState = kHidden;
    m_bMouseOver = false;
    m_strTitle.clear();
    m_strLine1.clear();
    m_strLine2.clear();
    m_photo = QImage();
    if (m_bSelfDeleting) {
        m_bFinished = true;
        close();
        deleteLater();
    }
}

void CTaskbarNotifier::PlaceAt(int visible)
{
    m_nVisible = visible;
    m_rcSlide = SlideRect(m_nEdge, m_rcTaskbar, m_skin.size(), visible);
    // A window of no size is unmapped by the toolkit until it has one again.
    setGeometry(m_rcSlide);
}

void CTaskbarNotifier::StartTimer(QTimer& timer, int ms)
{
    // A stay of 0 still waits a tick, so a pointer resting on the text does not spin.
    timer.start(qMax(ms, 1));
}

void CTaskbarNotifier::StopTimers()
{
    m_timerAppear.stop();
    m_timerStay.stop();
    m_timerDisappear.stop();
}

int CTaskbarNotifier::RunningTimer() const
{
    if (m_timerAppear.isActive())
        return 1;
    if (m_timerStay.isActive())
        return 2;
    if (m_timerDisappear.isActive())
        return 3;
    return 0;
}

int CTaskbarNotifier::RunningPeriod() const
{
    switch (RunningTimer()) {
    case 1:
        return m_timerAppear.interval();
    case 2:
        return m_timerStay.interval();
    case 3:
        return m_timerDisappear.interval();
    default:
        return 0;
    }
}

void CTaskbarNotifier::SetMouseOver(bool over)
{
    if (over == m_bMouseOver)
        return;
    m_bMouseOver = over;
    DebugDetail(over ? QStringLiteral("[MESS] mouse over") : QStringLiteral("[MESS] mouse on"));
    update();
}

void CTaskbarNotifier::mouseMoveEvent(QMouseEvent* event)
{
    const bool overText = event->position().y() >= kTextAreaTop;
    setCursor(overText ? Qt::PointingHandCursor : Qt::ArrowCursor);
    SetMouseOver(overText);
    QWidget::mouseMoveEvent(event);
}

void CTaskbarNotifier::leaveEvent(QEvent* event)
{
    SetMouseOver(false);
    QWidget::leaveEvent(event);
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_nState == kHidden)
        return;
    // Any click sends it away at once; only one on the text opens what it announces.
    StopTimers();
    m_nState = kDisappearing;
    StartTimer(m_timerDisappear, m_disappear.period);
    if (event->position().y() > kTitleStripBottom)
        emit clicked(m_nKind, m_strKey);
}

void CTaskbarNotifier::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_skin);

    p.setFont(m_fontNormal);
    p.setPen(m_clrText);
    DrawLine(p, kTitleRect, m_strTitle, Qt::AlignLeft | Qt::AlignTop);

    p.setFont(m_bMouseOver ? m_fontUnderline : m_fontNormal);
    p.setPen(m_bMouseOver ? m_clrHover : m_clrText);
    if (m_nKind == SNotice::kColleague) {
        if (!m_photo.isNull())
            p.drawImage(kPhotoRect, m_photo);
        DrawLine(p, kColleagueLineRect, m_strLine1, Qt::AlignCenter);
    } else if (!m_strLine1.isEmpty()) {
        DrawLine(p, kUpperLineRect, m_strLine1, Qt::AlignCenter);
        DrawLine(p, kLowerLineRect, m_strLine2, Qt::AlignCenter);
    } else {
        DrawLine(p, kUpperLineRect, m_strLine2, Qt::AlignCenter);
    }
}

} // namespace DLG_UI
