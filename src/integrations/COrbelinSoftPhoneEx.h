#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The soft-phone: one SIP account, one call at a time, media included. The call window
// drives it with the operations below, in this order: SetServerInfo, O_Phone_Start,
// O_Phone_Account, SetDeviceInfo (and SetDeviceVideoInfo for video), then O_Phone_Call
// or O_Phone_Answer, O_Phone_Decline, and O_Phone_Close before the object goes.
//
// What the phone has to say arrives as signals, always later than the operation that
// caused it (never from inside the call), as the window messages of a posted queue do:
// - phoneEvent(kind, status): kind kRegistration with the SIP status of the
//   registration (200 registered, 401, 403, ...; 0 when no SIP answer came at all);
// - callEvent(kEstablished or kEnded);
// - callState(one of EInvState), for the log.
//
// The engine behind it is chosen by whoever makes the phone (SoftPhoneFactory): the
// real one is CBaresipPhone; tests use an in-process loopback.
class COrbelinSoftPhoneEx : public QObject
{
    Q_OBJECT
public:
    // phoneEvent kinds.
    static constexpr int kRegistration = 100;
    // callEvent values.
    static constexpr int kEstablished = 5;
    static constexpr int kEnded = 6;

    enum EInvState
    {
        INV_STATE_NULL = 0,
        INV_STATE_CALLING = 1,
        INV_STATE_INCOMING = 2,
        INV_STATE_EARLY = 3,
        INV_STATE_CONNECTING = 4,
        INV_STATE_CONFIRMED = 5,
        INV_STATE_DISCONNECTED = 6,
    };
    // "INV_STATE_CALLING" for 1 and so on; the number itself for anything else.
    static QString StateName(int state);

    using QObject::QObject;
    ~COrbelinSoftPhoneEx() override = default;

    // The account: server is the address, a colon and the port; port again on its own.
    virtual void SetServerInfo(const QString& server, const QString& port, const QString& number,
                               const QString& password) = 0;
    // Starts the engine; 0 when it is on its way, -1 when it cannot start (callEvent
    // kEnded follows then).
    virtual int O_Phone_Start() = 0;
    // Registers the account; the outcome arrives as phoneEvent(kRegistration, status).
    virtual void O_Phone_Account() = 0;
    // Device names as the device lists give them; empty for the system's default.
    virtual void SetDeviceInfo(const QString& speaker, const QString& microphone) = 0;
    virtual void SetDeviceVideoInfo(const QString& camera) = 0;
    // Calls a SIP number; video 1 for a video call. 0 when the call is on its way.
    virtual int O_Phone_Call(const QString& number, int video = 0) = 0;
    // Answers the ringing call; video 1 for a video call.
    virtual int O_Phone_Answer(int video = 0) = 0;
    // Hangs up or refuses the call.
    virtual int O_Phone_Decline() = 0;
    // Stops the engine; nothing is reported after it.
    virtual int O_Phone_Close() = 0;
    // Our own addition: the microphone off (or on again) for the call in progress.
    virtual void SetMute(bool on) = 0;

    // The device lists, each entry followed by "|" as in "default|Speaker A|Speaker B|".
    // Entry 0 is always the system's default device ("default"); the real devices
    // follow from index 1.
    virtual void GetDeviceNameInfo(QString& speakers, QString& microphones) = 0;
    virtual void GetVideoDeviceNameInfo(QString& cameras) = 0;

    // A list as the Get operations return it.
    static QString JoinDeviceNames(const QStringList& devices);

signals:
    void phoneEvent(int kind, int status);
    void callEvent(int what);
    void callState(int state);
};

using SoftPhoneFactory = std::function<std::unique_ptr<COrbelinSoftPhoneEx>()>;
