#include "CPopMessageView.h"

#include "COHtmlView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace DLG_UI {

CPopMessageView::CPopMessageView(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_cursorPos([] { return QCursor::pos(); })
{
    setObjectName(QStringLiteral("popMessageView"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(
        QStringLiteral("DLG_UI--CPopMessageView { background: white; border: 1px solid #a0a0a0; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 10);
    m_pView = new COM_CONTROL::COHtmlView(this);
    m_pView->setObjectName(QStringLiteral("popMessageText"));
    m_pView->setFrameShape(QFrame::NoFrame);
    // A message is read as words: lines break between them, inside one only when a
    // word is longer than the line.
    m_pView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(m_pView);
    // Near the bottom of the screen the popup may be lower than its page would like.
    setMinimumSize(kMinShownHeight, kMinShownHeight);
    resize(kWidth, kHeight);

    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &CPopMessageView::Appear);
    connect(&m_hideTimer, &QTimer::timeout, this, &CPopMessageView::CheckMouse);
}

QString CPopMessageView::PopupDocument(const QString& text)
{
    return QStringLiteral("<html><head><style>html,body,p,font { margin:0; padding:0; line-height:150%; "
                          "font-family:verdana; font-size:12px; }</style></head>"
                          "<body> <p>") +
           COM_CONTROL::COHtmlView::PlainTextHtml(text) + QStringLiteral("</p> </body></html>");
}

void CPopMessageView::Show(const QString& text)
{
    hide();
    m_hideTimer.stop();
    m_pView->LoadDocument(PopupDocument(text));
    m_recorded = m_cursorPos();
    m_showTimer.start(m_timings.showDelayMs);
}

void CPopMessageView::Appear()
{
    const QScreen* screen = QGuiApplication::screenAt(m_recorded);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Its height stops above a panel at the bottom of the screen.
    const int screenBottom =
        screen ? screen->availableGeometry().bottom() + 1 : m_recorded.y() + kMaxShownHeight + 50;
    const int height = std::clamp(screenBottom - m_recorded.y() - 50, kMinShownHeight, kMaxShownHeight);
    move(m_recorded - QPoint(10, 30));
    resize(width(), height);
    show();
    m_hideTimer.start(m_timings.hideCheckMs);
}

void CPopMessageView::CheckMouse()
{
    const QPoint at = m_cursorPos();
    if (frameGeometry().contains(at) || at == m_recorded)
        return;
    m_hideTimer.stop();
    hide();
}

} // namespace DLG_UI
