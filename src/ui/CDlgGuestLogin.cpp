/*
 * Drives the visitor's window from the state of a CGuestSession. The constructor builds the name
 * entry, the waiting line and the buttons, then wires the session's signals to state changes,
 * message boxes, the certificate question and hiding this window when the room opens. The session
 * is given a factory that builds the room's chat window, and room-picture signals are passed on to
 * that window while it exists. A QPointer to the chat window, an event filter on it and m_bEnding
 * tie its closing or destruction to this dialog's end, and finished() in turn calls the session's
 * Finish.
 */
#include "CDlgGuestLogin.h"

#include "CertificateQuestion.h"

#include "CChatDlg.h"
#include "CDlgMessageBox.h"
#include "app/CMainData.h"
#include "chat/CChatRoom.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace DLG_UI {

CDlgGuestLogin::CDlgGuestLogin(CMainData& data, CGuestSession& session, QWidget* parent)
    : QDialog(parent), m_data(data), m_session(session)
{
    setWindowTitle(data.Text(QStringLiteral("GUEST_GUEST")));
    setObjectName(QStringLiteral("guestLogin"));
    auto* layout = new QVBoxLayout(this);
    m_pLabel = new QLabel(data.Text(QStringLiteral("GUEST_NAMEINPUT")), this);
    layout->addWidget(m_pLabel);
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QStringLiteral("guestName"));
    m_pLabel->setBuddy(m_pName);
    layout->addWidget(m_pName);
    // Leading spaces move the line: they must stay spaces.
    m_pWait = new QLabel(this);
    m_pWait->setObjectName(QStringLiteral("guestWait"));
    m_pWait->setTextFormat(Qt::PlainText);
    // The minimum width is the width of the line at its last step, so the label does not grow as
    // the animation moves right.
    m_pWait->setMinimumWidth(m_pWait->fontMetrics().horizontalAdvance(
        WaitText(data.Text(QStringLiteral("GUEST_CONNECTWAIT")), kWaitSteps)));
    layout->addWidget(m_pWait);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pConnect = new QPushButton(data.Text(QStringLiteral("GUEST_CONNECT")), this);
    m_pConnect->setObjectName(QStringLiteral("guestConnect"));
    m_pConnect->setDefault(true);
    buttons->addWidget(m_pConnect);
    m_pClose = new QPushButton(data.Text(QStringLiteral("GUEST_CLOSE")), this);
    m_pClose->setObjectName(QStringLiteral("guestClose"));
    m_pClose->setAutoDefault(false);
    buttons->addWidget(m_pClose);
    layout->addLayout(buttons);

    // Tick runs every guestWaitTickMs; OnStateChanged starts the timer on entering Waiting and
    // stops it in every other state.
    m_waitTimer.setInterval(session.Timings().guestWaitTickMs);
    connect(&m_waitTimer, &QTimer::timeout, this, &CDlgGuestLogin::Tick);
    // The name goes to the session untrimmed. The field and the button are enabled only in the
    // NameEntry state.
    connect(m_pConnect, &QPushButton::clicked, this, [this] { m_session.Connect(m_pName->text()); });
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::reject);
    // However the window ends, the visit ends with it: off the waiting list, out of the room.
    connect(this, &QDialog::finished, this, [this] {
        // m_bEnding is set first so that a close or destruction of the chat window that follows
        // from Finish does not call done again.
        m_bEnding = true;
        m_waitTimer.stop();
        m_session.Finish();
    });

    connect(&session, &CGuestSession::stateChanged, this, &CDlgGuestLogin::OnStateChanged);
    connect(&session, &CGuestSession::refused, this, [this] { Tell(QStringLiteral("GUEST_REFUSED")); });
    connect(&session, &CGuestSession::connectFailed, this,
            [this] { Tell(QStringLiteral("GUEST_CONNECTFAIL")); });
    connect(&session, &CGuestSession::connectionLost, this, [this] {
        // In the room the window says so and keeps what was said; before it, the visitor
        // is back at his name.
        if (m_pChat && m_session.State() == CGuestSession::EState::Closed)
            ChatWindow()->ShowConnection(m_data.Text(QStringLiteral("GUEST_CLOSED")));
        else
            Tell(QStringLiteral("GUEST_CLOSED"));
    });
    connect(&session, &CGuestSession::certificateQuestion, this, &CDlgGuestLogin::AskCertificate);
    // The window is hidden rather than closed, because closing would end the dialog and finish the
    // session.
    connect(&session, &CGuestSession::roomOpened, this, [this] { hide(); });
    // The session calls this when it needs a view for the room; MakeChatWindow keeps the window it
    // builds in m_pChat.
    session.SetRoomViewFactory([this](CChatRoom& room) { return MakeChatWindow(room); });

    // Pictures shared in the room, and the strokes drawn on them, reach its window.
    CRoomPictures& pictures = session.Pictures();
    connect(&pictures, &CRoomPictures::pictureStarted, this,
            [this](const QString&, const QString& senderKey) {
                CChatRoom* room = m_session.Room();
                if (!room)
                    return;
                // The sender is shown by directory name when the key is known, and by the raw key
                // otherwise.
                const TreeCtrlItem* sender = m_data.m_directory.FindUser(senderKey);
                const QString name = sender ? sender->NAME : senderKey;
                // The notice is held until the room has loaded, and it reaches the window only if
                // the window still exists by then.
                room->DeliverWhenLoaded([this, name] {
                    if (m_pChat)
                        ChatWindow()->PictureStarted(name);
                });
            });
    connect(&pictures, &CRoomPictures::pictureArrived, this, [this] {
        if (m_pChat)
            ChatWindow()->PictureArrived();
    });
    connect(&pictures, &CRoomPictures::strokeArrived, this,
            [this](const QString&, const QString&, const SPictureStroke& stroke) {
                if (m_pChat)
                    ChatWindow()->StrokeArrived(stroke.points, stroke.pen1, stroke.pen2);
            });
    connect(&pictures, &CRoomPictures::strokesCleared, this, [this] {
        if (m_pChat)
            ChatWindow()->StrokesCleared();
    });
    // The current state is applied now because stateChanged reports only later changes.
    OnStateChanged(session.State());
}

CDlgGuestLogin::~CDlgGuestLogin()
{
    // m_bEnding is set before disconnecting, so a close or destruction of the chat window during
    // teardown does not call done on a dialog that is being destroyed.
    m_bEnding = true;
    // Clearing the factory stops the session from building a window that points back at this
    // dialog.
    m_session.SetRoomViewFactory({});
    disconnect(&m_session, nullptr, this, nullptr);
    if (m_pChat) {
        m_pChat->removeEventFilter(this);
        disconnect(m_pChat, nullptr, this, nullptr);
    }
}

CChatDlg* CDlgGuestLogin::ChatWindow() const
{
    // The static_cast holds because m_pChat is set only in MakeChatWindow, with a CChatDlg.
    // QPointer makes it null once that window is deleted.
    return static_cast<CChatDlg*>(m_pChat.data());
}

QString CDlgGuestLogin::WaitText(const QString& text, int ticks)
{
    // Negative ticks count as 0. For example, ticks 3 and text "W" give six spaces followed by
    // "...< W >...".
    return QString(2 * qMax(0, ticks), u' ') + QStringLiteral("...< ") + text + QStringLiteral(" >...");
}

void CDlgGuestLogin::Tick()
{
    // The counter runs from 0 to kWaitSteps and wraps: with 10 steps, the eleventh tick returns to
    // 0 and the line jumps back to the left.
    m_nTicks = (m_nTicks + 1) % (kWaitSteps + 1);
    m_pWait->setText(WaitText(m_data.Text(QStringLiteral("GUEST_CONNECTWAIT")), m_nTicks));
}

void CDlgGuestLogin::OnStateChanged(CGuestSession::EState state)
{
    using EState = CGuestSession::EState;
    const bool typing = state == EState::NameEntry;
    m_pName->setEnabled(typing);
    m_pConnect->setEnabled(typing);
    if (state == EState::Waiting) {
        m_nTicks = 0;
        m_pWait->setText(WaitText(m_data.Text(QStringLiteral("GUEST_CONNECTWAIT")), 0));
        m_waitTimer.start();
        return;
    }
    m_waitTimer.stop();
    // In other states, such as after the room opens, the last waiting line is left as it was.
    if (typing || state == EState::Connecting)
        m_pWait->clear();
    if (typing)
        m_pName->setFocus(Qt::OtherFocusReason);
}

void CDlgGuestLogin::Tell(const QString& textKey)
{
    // The key is recorded before the box is shown, so Messages() lists every box asked for,
    // including boxes still open.
    m_messages << textKey;
    auto* box = new CDlgMessageBox(m_data, textKey, QStringLiteral("GUEST_GUEST"), false, this);
    // open() does not block, and WA_DeleteOnClose frees each box when it is dismissed, so several
    // boxes can be open at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("message:") + textKey);
    box->open();
}

void CDlgGuestLogin::AskCertificate(const COM_SOCKET::SCertificateInfo& info)
{
    // The connection could not verify the server: the visitor decides, seeing what the
    // certificate says about itself.
    AskCertificateQuestion(
        this, info, [this](int questionId, bool accept) { m_session.AnswerCertificate(questionId, accept); });
}

IChatRoomView* CDlgGuestLogin::MakeChatWindow(CChatRoom& room)
{
    // The window asks the session each time whether it is still connected.
    auto* window = new CChatDlg(m_data, room, [this] { return m_session.IsConnected(); });
    // Closing the chat window on its own must not quit the application; the visit ends through
    // this dialog instead.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->SetPictures(&m_session.Pictures());
    // A visitor chats, shares pictures and draws; files and remote support are for
    // colleagues.
    for (const CChatDlg::EButton button : {CChatDlg::kFile, CChatDlg::kRemoteControl})
        if (QToolButton* tool = window->Button(button))
            tool->hide();
    // The filter is what lets eventFilter catch this window's Close events.
    window->installEventFilter(this);
    // The room closed (the visitor left it): the visit is over.
    connect(window, &QObject::destroyed, this, [this] {
        // If the window is deleted other than during this dialog's own ending, the dialog finishes
        // as rejected.
        if (!m_bEnding)
            done(QDialog::Rejected);
    });
    m_pChat = window;
    return window;
}

bool CDlgGuestLogin::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the room's window ends the visit (a colleague's window would only hide).
    if (watched == m_pChat && event->type() == QEvent::Close && !m_bEnding) {
        // Ignoring the event keeps the window from closing itself. done then emits finished(),
        // which ends the visit through the session.
        event->ignore();
        done(QDialog::Rejected);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace DLG_UI
