#pragma once

#include "app/CGuestSession.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class CMainData;
class QLabel;
class QLineEdit;
class QPushButton;

namespace DLG_UI {

class CChatDlg;

// The visitor's window (the program started with "-guest"): he types his name and
// connects, and waits for a staff member, which the window shows with a moving line.
// When a staff member takes him, this window goes and the room's chat window takes its
// place; closing that window (or leaving the room) ends the visit, as closing this one
// does. finished() then tells the program to end.
class CDlgGuestLogin : public QDialog
{
    Q_OBJECT
public:
    // The waiting line runs this many steps to the right, then starts again at the left.
    static constexpr int kWaitSteps = 10;

    CDlgGuestLogin(CMainData& data, CGuestSession& session, QWidget* parent = nullptr);
    ~CDlgGuestLogin() override;

    // The waiting line after `ticks` steps of the animation: two spaces per step, then
    // "...< " + the waiting text + " >...".
    static QString WaitText(const QString& text, int ticks);
    // One step of the waiting animation (what the timer runs).
    void Tick();

    QLineEdit* NameEdit() const { return m_pName; }
    QPushButton* ConnectButton() const { return m_pConnect; }
    QPushButton* CloseButton() const { return m_pClose; }
    QLabel* WaitLine() const { return m_pWait; }
    QTimer& WaitTimer() { return m_waitTimer; }
    // The room's window once the visitor is in his room.
    CChatDlg* ChatWindow() const;
    // The message boxes shown so far (text keys), newest last.
    const QStringList& Messages() const { return m_messages; }

private:
    void OnStateChanged(CGuestSession::EState state);
    void Tell(const QString& textKey);
    void AskCertificate(const COM_SOCKET::SCertificateInfo& info);
    IChatRoomView* MakeChatWindow(CChatRoom& room);
    void EndVisit();
    bool eventFilter(QObject* watched, QEvent* event) override;

    CMainData& m_data;
    CGuestSession& m_session;
    QLabel* m_pLabel;
    QLineEdit* m_pName;
    QLabel* m_pWait;
    QPushButton* m_pConnect;
    QPushButton* m_pClose;
    QTimer m_waitTimer;
    int m_nTicks = 0;
    QPointer<QWidget> m_pChat; // the CChatDlg
    QStringList m_messages;
    bool m_bEnding = false;
};

} // namespace DLG_UI
