#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace SRV {

// How long relays wait and how many there may be.
struct SRelayLimits
{
    // A relay listens this long for its two ends (the colleague answers meanwhile).
    int waitMs = 10 * 60 * 1000;
    // An end that has no partner this long after it came is dropped (the relay listens
    // on for another).
    int unpairedMs = 60 * 1000;
    // Relays open at once, in all and per user who asked.
    int maxRelays = 64;
    int maxRelaysPerUser = 4;
};

// The relay of one remote-support request: a port of its own that pairs the sharing
// program's connection with the viewer's and passes bytes both ways between them.
//
// - Only connections from the given addresses (the two users' sessions) are taken.
// - One pair: once it is made the relay listens no more, so a third connection is
//   refused; when either end goes, so does the other and the relay is finished.
// - What is waiting is bounded: a socket's read buffer is capped and nothing more is
//   read from one end while the other has that much still to write.
class CRemoteRelay : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kBufferBytes = 256 * 1024;

    CRemoteRelay(QList<QHostAddress> allowed, const SRelayLimits& limits, QObject* parent = nullptr);
    ~CRemoteRelay() override;

    bool Listen(const QHostAddress& address, QString* error = nullptr);
    quint16 Port() const { return m_server.serverPort(); }
    bool Paired() const { return m_pFirst && m_pSecond; }
    bool IsFinished() const { return m_bFinished; }
    // Ends connections and listening; finished() follows once.
    void Finish();

signals:
    void finished();

private:
    void OnNewConnection();
    void OnUnpaired();
    void Pump();
    void Carry(QTcpSocket* from, QTcpSocket* to);
    void OnEndGone(QTcpSocket* end);
    bool Allowed(const QHostAddress& peer) const;

    QList<QHostAddress> m_allowed;
    SRelayLimits m_limits;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_pFirst;
    QPointer<QTcpSocket> m_pSecond;
    QTimer m_waitTimer;
    QTimer m_unpairedTimer;
    bool m_bFinished = false;
};

// The open relays, with their caps.
class CRemoteRelays : public QObject
{
    Q_OBJECT
public:
    explicit CRemoteRelays(QObject* parent = nullptr) : QObject(parent) {}
    void SetLimits(const SRelayLimits& limits) { m_limits = limits; }
    const SRelayLimits& Limits() const { return m_limits; }

    // A relay listening on address for a request of `owner`, taking connections from
    // `allowed`; null (with why) when a cap is reached or it cannot listen. It goes by
    // itself when finished.
    CRemoteRelay* Open(const QString& owner, const QHostAddress& address, const QList<QHostAddress>& allowed,
                       QString* why = nullptr);
    int Count() const;
    int CountOf(const QString& owner) const;

private:
    struct SOpen
    {
        QString owner;
        QPointer<CRemoteRelay> relay;
    };
    void Prune();

    SRelayLimits m_limits;
    QList<SOpen> m_open;
};

} // namespace SRV
