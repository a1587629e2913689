/*
 * Drives one SIP call through the soft-phone and the messenger server's signalling. Start takes
 * the phone, connects its three signals and registers; on registration (status 200) the caller
 * sends the call request, while the called side sends its result and waits for the call to ring.
 * HandleSignal acts on the server's messages: SIPRES gives the caller its key, a SIPRESULT of 1
 * places the call, and SIPHANGUP or SIPCLOSE ends it. Timers ring, count seconds, end unanswered
 * calls and close after a hang-up; the ways a call ends lead to Close, which runs once, stops the
 * timers and lets the phone go.
 */
#include "CSipCall.h"

#include "directory/CDirectory.h"
#include "protocol/CXmlWork.h"
#include "resources/DiagLog.h"

CSipCall::CSipCall(COM_TXT::CXmlWork& work, Sender send, const CDirectory& directory, SCallSetup setup,
                   SCallTimings timings, QObject* parent)
    : QObject(parent), m_work(work), m_send(std::move(send)), m_directory(directory),
      m_setup(std::move(setup)), m_timings(timings)
{
    // The ring and call-time timers repeat; no-answer and close-soon are single shot, so each
    // fires once per start.
    m_ringOut.setInterval(m_timings.ringMs);
    m_ringIn.setInterval(m_timings.ringMs);
    m_callTime.setInterval(m_timings.tickMs);
    m_noAnswer.setInterval(m_timings.noAnswerMs);
    m_noAnswer.setSingleShot(true);
    m_closeSoon.setInterval(m_timings.closeDelayMs);
    m_closeSoon.setSingleShot(true);
    connect(&m_ringOut, &QTimer::timeout, this, [this] { emit ring(true); });
    connect(&m_ringIn, &QTimer::timeout, this, [this] { emit ring(false); });
    // m_nSeconds is never reset, so when both Answer and the established event start this timer,
    // the count runs on rather than starting again.
    connect(&m_callTime, &QTimer::timeout, this, [this] { emit secondsChanged(++m_nSeconds); });
    connect(&m_noAnswer, &QTimer::timeout, this, [this] {
        DiagLog(QStringLiteral("call %1: nobody answered").arg(m_strSipKey));
        Close();
    });
    connect(&m_closeSoon, &QTimer::timeout, this, &CSipCall::Close);
}

CSipCall::~CSipCall()
{
    // After Close the phone has been released, so this only runs for a call destroyed before
    // closing; disconnecting first keeps the phone's close from calling back into a call being
    // destroyed.
    if (m_pPhone && !m_bClosed) {
        m_pPhone->disconnect(this);
        m_pPhone->O_Phone_Close();
    }
}

void CSipCall::SetOutgoing(const QString& to, bool video)
{
    m_nDirection = kCalling;
    m_strFrom = m_setup.ownKey;
    m_strTo = to;
    m_bVideo = video;
}

void CSipCall::SetIncoming(const QString& sipKey, const QString& from, bool video)
{
    m_nDirection = kCalled;
    m_strSipKey = sipKey;
    m_strFrom = from;
    m_strTo = m_setup.ownKey;
    m_bVideo = video;
}

QString CSipCall::TimeText(int seconds)
{
    // Minutes do not wrap into hours: 5 gives "( 0 : 05 )" and 3600 gives "( 60 : 00 )".
    return QString::asprintf("( %d : %02d )", seconds / 60, seconds % 60);
}

void CSipCall::Start(std::unique_ptr<COrbelinSoftPhoneEx> phone)
{
    m_pPhone = std::move(phone);
    // The account as the phone gets it, the password left out.
    DiagLog(QStringLiteral("Sipip:") + m_setup.server + QStringLiteral(",SipPort:") + m_setup.port +
            QStringLiteral(",Sipnum:") + m_setup.number + QStringLiteral(",Sippass:") +
            (m_setup.password.isEmpty() ? QString() : QStringLiteral("****")));
    connect(m_pPhone.get(), &COrbelinSoftPhoneEx::phoneEvent, this, &CSipCall::OnPhoneEvent);
    connect(m_pPhone.get(), &COrbelinSoftPhoneEx::callEvent, this, &CSipCall::OnCallEvent);
    connect(m_pPhone.get(), &COrbelinSoftPhoneEx::callState, this, &CSipCall::OnCallState);

    // The server address is passed as "server:port", and the port again on its own.
    m_pPhone->SetServerInfo(m_setup.server + QLatin1Char(':') + m_setup.port, m_setup.port, m_setup.number,
                            m_setup.password);
    m_pPhone->O_Phone_Start();
    m_pPhone->O_Phone_Account();
    m_pPhone->SetDeviceInfo(m_setup.speaker, m_setup.microphone);
    if (m_bVideo)
        m_pPhone->SetDeviceVideoInfo(m_setup.camera);
    // Only the caller rings now; the called side starts ringing when the phone reports an incoming
    // invite.
    if (m_nDirection == kCalling)
        m_ringOut.start();
}

bool CSipCall::Matches(const COM_TXT::SSipSignal& signal, bool needKey) const
{
    // From is always the caller and To the callee, so both keys must match exactly whatever the
    // direction.
    if (signal.FROM_USERKEY != m_strFrom || signal.TO_USERKEY != m_strTo)
        return false;
    // An empty own key matches nothing here, so a caller who has not yet had SIPRES ignores every
    // keyed signal.
    return !needKey || (!m_strSipKey.isEmpty() && signal.SIPKEY == m_strSipKey);
}

void CSipCall::HandleSignal(const COM_TXT::SSipSignal& signal)
{
    if (m_bClosed)
        return;
    const QString& op = signal.operation;
    if (op == u"SIPRES") {
        // The key of the call this side placed: taken once.
        if (m_nDirection == kCalling && m_strSipKey.isEmpty() && !signal.SIPKEY.isEmpty() &&
            Matches(signal, false))
            m_strSipKey = signal.SIPKEY;
        return;
    }
    if (!Matches(signal, true))
        return;
    if (op == u"SIPRESULT") {
        // Only the caller acts on a result, and only once: m_bPlaced drops a repeated SIPRESULT.
        // Any result but 1 ends the call.
        if (m_nDirection != kCalling || m_bPlaced)
            return;
        if (signal.RESULT == 1)
            PlaceCall();
        else
            Close();
    } else if (op == u"SIPHANGUP" || op == u"SIPCLOSE") {
        Close();
    }
}

void CSipCall::PlaceCall()
{
    // The number is the directory entry's SIP field; without one the server is told SIPCLOSE so
    // the other side does not wait.
    const TreeCtrlItem* peer = m_directory.FindUser(m_strTo);
    const QString number = peer ? peer->SIP : QString();
    if (number.isEmpty()) {
        DiagLog(QStringLiteral("call %1: the colleague has no SIP number").arg(m_strSipKey));
        m_send(m_work.MakeSipClose(m_strSipKey, m_strFrom, m_strTo));
        Close();
        return;
    }
    m_bPlaced = true;
    if (m_bVideo)
        m_pPhone->O_Phone_Call(number, 1);
    else
        m_pPhone->O_Phone_Call(number);
    // If the call is not established within noAnswerMs (25000 by default) it closes.
    m_noAnswer.start();
}

void CSipCall::OnPhoneEvent(int kind, int status)
{
    if (m_bClosed || kind != COrbelinSoftPhoneEx::kRegistration)
        return;
    switch (status) {
    case 200:
        if (m_bSent)
            return; // registered again (a refresh): the other side was told already
        m_bSent = true;
        if (m_nDirection == kCalling) {
            m_send(m_work.MakeSip(m_strTo, m_bVideo));
        } else {
            m_send(m_work.MakeSipResult(m_strSipKey, m_strFrom, m_strTo));
            // The caller dials now. A caller who gave up before the call had its key
            // could not tell us: the window does not wait for a call that never comes.
            m_noAnswer.start();
        }
        return;
    // A refused account gives the window its message text, then the call ends.
    case 403:
        emit refused(QStringLiteral("PBX FORBIDDEN"));
        Close();
        return;
    case 401:
        emit refused(QStringLiteral("PBX UNAUTHORIZED"));
        Close();
        return;
    default:
        return; // progress (100 Trying) and anything else change nothing
    }
}

void CSipCall::OnCallEvent(int what)
{
    if (m_bClosed)
        return;
    if (what == COrbelinSoftPhoneEx::kEstablished) {
        StopRinging();
        m_noAnswer.stop();
        m_bConnected = true;
        m_callTime.start();
        emit changed();
    } else if (what == COrbelinSoftPhoneEx::kEnded) {
        // Connected and not hung up here means the other side ended it, so the phone declines.
        // Either way, an ended call closes.
        if (m_bConnected && !m_bHungUp)
            m_pPhone->O_Phone_Decline(); // hung up already when it was this side
        else if (m_nDirection == kCalled && !m_bSent)
            // The phone gave up before the caller heard from us: the caller's window
            // would wait for a result that never comes.
            m_send(m_work.MakeSipResult(m_strSipKey, m_strFrom, m_strTo, QStringLiteral("0")));
        Close();
    }
}

void CSipCall::OnCallState(int state)
{
    if (m_bClosed)
        return;
    DiagLog(COrbelinSoftPhoneEx::StateName(state));
    // m_bIncomingRinging makes this happen once, and it is what lets CanAnswer return true.
    if (state == COrbelinSoftPhoneEx::INV_STATE_INCOMING && m_nDirection == kCalled && !m_bIncomingRinging) {
        m_bIncomingRinging = true;
        emit incomingRinging();
        m_ringIn.start();
        m_noAnswer.start();
        emit changed();
    }
}

void CSipCall::Answer()
{
    // A second press does nothing: CanAnswer turns false once m_bAnswered is set.
    if (m_bClosed || !CanAnswer())
        return;
    m_bAnswered = true;
    StopRinging();
    m_callTime.start();
    emit changed();
    // SIPANSWER goes to the server before the phone answers.
    m_send(m_work.MakeSipAnswer(m_strSipKey, m_strFrom, m_strTo));
    if (m_bVideo)
        m_pPhone->O_Phone_Answer(1);
    else
        m_pPhone->O_Phone_Answer();
}

void CSipCall::HangUp()
{
    if (m_bClosed || m_bHungUp)
        return;
    m_bHungUp = true;
    StopRinging();
    m_noAnswer.stop();
    m_callTime.stop();
    // A connected call is declined and the other side gets SIPHANGUP; otherwise SIPCLOSE, which
    // ends the call on the other side as well. The window hides now and Close follows closeDelayMs
    // later.
    if (m_bConnected) {
        m_pPhone->O_Phone_Decline();
        m_send(m_work.MakeSipHangup(m_strSipKey, m_strFrom, m_strTo));
    } else {
        m_send(m_work.MakeSipClose(m_strSipKey, m_strFrom, m_strTo));
    }
    emit hideRequested();
    m_closeSoon.start();
}

void CSipCall::StopRinging()
{
    m_ringOut.stop();
    m_ringIn.stop();
}

void CSipCall::Close()
{
    if (m_bClosed)
        return;
    // Set before anything else so that a Close reached again from a signal emitted below returns
    // at once.
    m_bClosed = true;
    StopRinging();
    m_noAnswer.stop();
    m_callTime.stop();
    m_closeSoon.stop();
    if (m_pPhone) {
        // Close may run inside one of the phone's own signals (the engine ended the
        // call): the phone goes once that has returned, not under its feet.
        COrbelinSoftPhoneEx* phone = m_pPhone.release();
        phone->disconnect(this);
        phone->O_Phone_Close();
        phone->deleteLater();
    }
    DiagLog(QStringLiteral("call %1 closed after %2 seconds").arg(m_strSipKey).arg(m_nSeconds));
    emit closed();
}
