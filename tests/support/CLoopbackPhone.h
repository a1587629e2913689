#pragma once

// A soft-phone without SIP or sound, for tests: phones on one exchange register with the
// status the test chooses for their number, call each other in-process, answer and hang
// up. Like a real phone it reports later (queued), never from inside an operation, and
// nothing after O_Phone_Close. Every operation is written down in order.
#include "integrations/COrbelinSoftPhoneEx.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class CLoopbackPhone;

struct SLoopbackExchange
{
    // Registration status per SIP number; 200 for a number not listed.
    QHash<QString, int> status;
    // Phones registered (200) by their number.
    QHash<QString, QPointer<CLoopbackPhone>> lines;
    // Every phone made, in order (null once destroyed).
    QList<QPointer<CLoopbackPhone>> made;
    // Every operation of every phone, in order, as "number: operation".
    QStringList journal;
    // The device lists the phones give.
    QString speakers = QStringLiteral("default|Desk speaker|Headset|");
    QString microphones = QStringLiteral("default|Headset mic|");
    QString cameras = QStringLiteral("default|Front camera (/dev/video0)|");

    inline SoftPhoneFactory Factory();
    CLoopbackPhone* Last() const { return made.isEmpty() ? nullptr : made.back().data(); }
};

class CLoopbackPhone : public COrbelinSoftPhoneEx
{
public:
    explicit CLoopbackPhone(SLoopbackExchange& exchange) : m_exchange(exchange) {}
    ~CLoopbackPhone() override
    {
        if (!closed)
            O_Phone_Close();
    }

    void SetServerInfo(const QString& s, const QString& p, const QString& n, const QString& pass) override
    {
        Note(QStringLiteral("SetServerInfo %1 %2 %3").arg(s, p, n));
        server = s;
        number = n;
        password = pass;
    }
    int O_Phone_Start() override
    {
        Note(QStringLiteral("O_Phone_Start"));
        started = true;
        return 0;
    }
    void O_Phone_Account() override
    {
        Note(QStringLiteral("O_Phone_Account"));
        const int code = m_exchange.status.value(number, 200);
        if (code == 200)
            m_exchange.lines.insert(number, this);
        Post([this, code] { emit phoneEvent(kRegistration, code); });
    }
    void SetDeviceInfo(const QString& speaker, const QString& microphone) override
    {
        Note(QStringLiteral("SetDeviceInfo %1|%2").arg(speaker, microphone));
    }
    void SetDeviceVideoInfo(const QString& camera) override
    {
        Note(QStringLiteral("SetDeviceVideoInfo ") + camera);
    }
    int O_Phone_Call(const QString& to, int video) override
    {
        Note(QStringLiteral("O_Phone_Call %1 %2").arg(to).arg(video));
        Post([this] { emit callState(INV_STATE_CALLING); });
        CLoopbackPhone* callee = m_exchange.lines.value(to);
        if (!callee || callee->peer) {
            Post([this] { Ended(); });
            return 0;
        }
        peer = callee;
        callee->peer = this;
        callee->Post([callee] { emit callee->callState(INV_STATE_INCOMING); });
        Post([this] { emit callState(INV_STATE_EARLY); });
        return 0;
    }
    int O_Phone_Answer(int video) override
    {
        Note(QStringLiteral("O_Phone_Answer %1").arg(video));
        if (!peer)
            return -1;
        for (CLoopbackPhone* side : {this, peer.data()})
            side->Post([side] {
                emit side->callState(INV_STATE_CONFIRMED);
                emit side->callEvent(kEstablished);
            });
        return 0;
    }
    int O_Phone_Decline() override
    {
        Note(QStringLiteral("O_Phone_Decline"));
        HangUpLine();
        return 0;
    }
    int O_Phone_Close() override
    {
        Note(QStringLiteral("O_Phone_Close"));
        HangUpLine();
        closed = true;
        if (m_exchange.lines.value(number) == this)
            m_exchange.lines.remove(number);
        return 0;
    }
    void SetMute(bool on) override { Note(QStringLiteral("SetMute %1").arg(on)); }
    void GetDeviceNameInfo(QString& s, QString& m) override
    {
        s = m_exchange.speakers;
        m = m_exchange.microphones;
    }
    void GetVideoDeviceNameInfo(QString& c) override { c = m_exchange.cameras; }

    // What the phone would say, later, as a real one does.
    void Post(std::function<void()> what)
    {
        QMetaObject::invokeMethod(
            this,
            [this, what = std::move(what)] {
                if (!closed)
                    what();
            },
            Qt::QueuedConnection);
    }

    void Note(const QString& op)
    {
        ops << op;
        m_exchange.journal << number + QStringLiteral(": ") + op;
    }

    QStringList ops;
    QString server, number, password;
    bool started = false;
    bool closed = false;
    QPointer<CLoopbackPhone> peer;

private:
    void Ended()
    {
        emit callState(INV_STATE_DISCONNECTED);
        emit callEvent(kEnded);
    }
    void HangUpLine()
    {
        if (!peer)
            return;
        CLoopbackPhone* other = peer;
        peer = nullptr;
        other->peer = nullptr;
        for (CLoopbackPhone* side : {this, other})
            side->Post([side] { side->Ended(); });
    }

    SLoopbackExchange& m_exchange;
};

SoftPhoneFactory SLoopbackExchange::Factory()
{
    return [this] {
        auto phone = std::make_unique<CLoopbackPhone>(*this);
        made.append(phone.get());
        return std::unique_ptr<COrbelinSoftPhoneEx>(std::move(phone));
    };
}
