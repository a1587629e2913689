#pragma once

#include "COrbelinSoftPhoneEx.h"
#include "protocol/SAlarmRecords.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class CDirectory;
namespace COM_TXT {
class CXmlWork;
}

// How long a call waits and how often it rings, in milliseconds (tests shrink them).
struct SCallTimings
{
    int ringMs = 1500;       // a ring sound every so often while ringing out or in
    int noAnswerMs = 25000;  // a call nobody answers ends
    int tickMs = 1000;       // one second of call time
    int closeDelayMs = 1000; // the window goes this long after hanging up
};

// What a call needs to know of the session: who we are and the soft-phone account,
// and the devices the user chose.
struct SCallSetup
{
    QString ownKey;
    QString server; // SIP server address
    QString port;
    QString number; // own SIP number
    QString password;
    QString speaker;
    QString microphone;
    QString camera;
};

// One voice or video call from its window's start to its end: it drives the soft-phone,
// tells the other side through the messenger server (ALARM SIP, SIPRESULT, SIPANSWER,
// SIPHANGUP, SIPCLOSE) and says what the window should show and play. The window
// (CDlgSipStart) only shows it.
class CSipCall : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCalling = 100; // this side calls
    static constexpr int kCalled = 200;  // this side is called

    using Sender = std::function<int(const QString& request)>;

    CSipCall(COM_TXT::CXmlWork& work, Sender send, const CDirectory& directory, SCallSetup setup,
             SCallTimings timings = {}, QObject* parent = nullptr);
    ~CSipCall() override;

    // This side calls `to`; the call key comes later from the server.
    void SetOutgoing(const QString& to, bool video);
    // `from` calls this side with the key the server gave the call.
    void SetIncoming(const QString& sipKey, const QString& from, bool video);

    // The window's start: makes the phone ready, registers, starts ringing out when this
    // side calls.
    void Start(std::unique_ptr<COrbelinSoftPhoneEx> phone);

    // Call signalling from the server. Only what belongs to this call is acted on: the
    // call key and both user keys must be this call's.
    void HandleSignal(const COM_TXT::SSipSignal& signal);

    // The answer button (this side is called and the call rings).
    void Answer();
    // The hang-up button: tells the other side, then the window goes a second later.
    void HangUp();

    const QString& SipKey() const { return m_strSipKey; }
    const QString& From() const { return m_strFrom; }
    const QString& To() const { return m_strTo; }
    // The other side's user key.
    const QString& PeerKey() const { return m_nDirection == kCalling ? m_strTo : m_strFrom; }
    int Direction() const { return m_nDirection; }
    bool IsVideo() const { return m_bVideo; }
    bool IsConnected() const { return m_bConnected; }
    bool IsSent() const { return m_bSent; }
    // The call rings on this side and can be answered.
    bool CanAnswer() const { return m_bIncomingRinging && !m_bAnswered; }
    bool IsAnswered() const { return m_bAnswered; }
    bool IsHungUp() const { return m_bHungUp; }
    bool IsClosed() const { return m_bClosed; }
    int Seconds() const { return m_nSeconds; }
    COrbelinSoftPhoneEx* Phone() const { return m_pPhone.get(); }

    // The call time as the window shows it: "( 1 : 15 )" for 75 seconds.
    static QString TimeText(int seconds);

signals:
    // Play the ring-out (out) or ring-in sound once.
    void ring(bool out);
    // The call rings on this side: the window shows itself at its ringing size.
    void incomingRinging();
    // What the window shows changed (answered, connected).
    void changed();
    void secondsChanged(int seconds);
    // The SIP server refused the account: the text for the message box.
    void refused(const QString& text);
    // Hung up: the window hides now and closes when closed() comes.
    void hideRequested();
    // The call is over and the phone stopped; the window ends.
    void closed();

private:
    void OnPhoneEvent(int kind, int status);
    void OnCallEvent(int what);
    void OnCallState(int state);
    void PlaceCall();
    void StopRinging();
    void Close();
    bool Matches(const COM_TXT::SSipSignal& signal, bool needKey) const;

    COM_TXT::CXmlWork& m_work;
    Sender m_send;
    const CDirectory& m_directory;
    SCallSetup m_setup;
    SCallTimings m_timings;
    std::unique_ptr<COrbelinSoftPhoneEx> m_pPhone;

    QString m_strSipKey;
    QString m_strFrom;
    QString m_strTo;
    int m_nDirection = kCalling;
    bool m_bVideo = false;
    bool m_bConnected = false;
    bool m_bSent = false;
    bool m_bPlaced = false;
    bool m_bIncomingRinging = false;
    bool m_bAnswered = false;
    bool m_bHungUp = false;
    bool m_bClosed = false;
    int m_nSeconds = 0;

    QTimer m_ringOut;
    QTimer m_ringIn;
    QTimer m_callTime;
    QTimer m_noAnswer;
    QTimer m_closeSoon; // after hanging up
};
