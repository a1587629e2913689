#pragma once

#include "CSipCall.h"

#include <QObject>
#include <QPointer>

#include <functional>

// Where calls begin: the user's "call" command and the server's word that a colleague
// calls. One call at a time; the call in progress gets the signalling that belongs to
// it, and ends by itself.
class CCallDesk : public QObject
{
    Q_OBJECT
public:
    CCallDesk(COM_TXT::CXmlWork& work, CSipCall::Sender send, const CDirectory& directory,
              QObject* parent = nullptr);
    ~CCallDesk() override;

    // The session's values for a new call (read when it starts).
    void SetSetupSource(std::function<SCallSetup()> source) { m_setup = std::move(source); }
    void SetPhoneFactory(SoftPhoneFactory factory) { m_phones = std::move(factory); }
    void SetTimings(const SCallTimings& timings) { m_timings = timings; }
    // Whether the messenger is locked.
    void SetLockedSource(std::function<bool()> locked) { m_locked = std::move(locked); }
    // Whether calls can be taken now (signed in, the main pane is there).
    void SetReadySource(std::function<bool()> ready) { m_ready = std::move(ready); }

    // Calls a colleague; null when a call is already running (or no phone can be made).
    CSipCall* Call(const QString& userKey, bool video);
    // ALARM SIP, SIPRES, SIPRESULT, SIPHANGUP and SIPCLOSE as the session hands them on.
    void HandleSignal(const COM_TXT::SSipSignal& signal);

    // The call in progress, or null.
    CSipCall* Current() const { return m_pCall; }

signals:
    // A call began (placed by the user or coming in): its window opens now.
    void callStarted(CSipCall* call);

private:
    CSipCall* Begin(std::function<void(CSipCall&)> direction);

    COM_TXT::CXmlWork& m_work;
    CSipCall::Sender m_send;
    const CDirectory& m_directory;
    std::function<SCallSetup()> m_setup;
    SoftPhoneFactory m_phones;
    SCallTimings m_timings;
    std::function<bool()> m_locked;
    std::function<bool()> m_ready;
    QPointer<CSipCall> m_pCall;
};
