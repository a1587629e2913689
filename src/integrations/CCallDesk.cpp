#include "CCallDesk.h"

#include "directory/CDirectory.h"
#include "protocol/CXmlWork.h"
#include "resources/DiagLog.h"

CCallDesk::CCallDesk(COM_TXT::CXmlWork& work, CSipCall::Sender send, const CDirectory& directory,
                     QObject* parent)
    : QObject(parent), m_work(work), m_send(std::move(send)), m_directory(directory)
{}

CCallDesk::~CCallDesk()
{
    delete m_pCall.data();
}

CSipCall* CCallDesk::Begin(std::function<void(CSipCall&)> direction)
{
    std::unique_ptr<COrbelinSoftPhoneEx> phone = m_phones ? m_phones() : nullptr;
    if (!phone)
        return nullptr;
    auto* call =
        new CSipCall(m_work, m_send, m_directory, m_setup ? m_setup() : SCallSetup{}, m_timings, this);
    direction(*call);
    m_pCall = call;
    // Gone once over; the window has had closed() by then.
    connect(call, &CSipCall::closed, call, &QObject::deleteLater);
    emit callStarted(call);
    call->Start(std::move(phone));
    return call;
}

CSipCall* CCallDesk::Call(const QString& userKey, bool video)
{
    if (m_pCall && !m_pCall->IsClosed())
        return nullptr;
    return Begin([&](CSipCall& call) { call.SetOutgoing(userKey, video); });
}

void CCallDesk::HandleSignal(const COM_TXT::SSipSignal& signal)
{
    if (signal.operation != u"SIP") {
        if (m_pCall)
            m_pCall->HandleSignal(signal);
        return;
    }
    // A colleague calls. Someone the directory does not know gets nothing at all.
    const QString ownKey = m_setup ? m_setup().ownKey : QString();
    if (signal.SIPKEY.isEmpty() || signal.TO_USERKEY != ownKey || !m_directory.FindUser(signal.FROM_USERKEY))
        return;
    if (m_ready && !m_ready())
        return;
    // Busy with another call, or locked: the caller hears at once that nobody takes it
    // (a result other than 1 ends the caller's call). A call is not kept for after the
    // unlock as other windows are: it would be long over by then, and its window would
    // show who calls on a locked screen.
    const bool busy = m_pCall && !m_pCall->IsClosed();
    const bool locked = m_locked && m_locked();
    if (busy || locked) {
        DiagLog(QStringLiteral("call %1 from %2 turned down: %3")
                    .arg(signal.SIPKEY, signal.FROM_USERKEY,
                         busy ? QStringLiteral("busy") : QStringLiteral("locked")));
        m_send(
            m_work.MakeSipResult(signal.SIPKEY, signal.FROM_USERKEY, signal.TO_USERKEY, QStringLiteral("0")));
        return;
    }
    const bool video = signal.VIDEO == u"1";
    if (!Begin([&](CSipCall& call) { call.SetIncoming(signal.SIPKEY, signal.FROM_USERKEY, video); }))
        m_send(
            m_work.MakeSipResult(signal.SIPKEY, signal.FROM_USERKEY, signal.TO_USERKEY, QStringLiteral("0")));
}
