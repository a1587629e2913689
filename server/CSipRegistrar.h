#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUdpSocket>

#include <functional>
#include <optional>

namespace SRV {

// One SIP message as it travels over UDP: the first line, the headers in order, the body.
struct SSipMessage
{
    bool request = true;
    QByteArray method; // requests
    QByteArray uri;    // requests
    int status = 0;    // responses
    QByteArray reason; // responses
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static std::optional<SSipMessage> Parse(const QByteArray& datagram);
    QByteArray Serialize() const;
    // The first header of that name (the short forms count: "v" is Via); empty when none.
    QByteArray Header(const QByteArray& name) const;
    void SetHeader(const QByteArray& name, const QByteArray& value);
};

// A small SIP registrar and proxy for the company's soft-phones, so that calls work
// against the reference server alone (tests, the demo): a phone registers its number,
// proving its password by digest authentication, a request for a registered number goes
// on to where that phone said it is, and the answers come back the same way. Over UDP
// only; it keeps no call state (requests inside a call go from phone to phone).
class CSipRegistrar : public QObject
{
    Q_OBJECT
public:
    explicit CSipRegistrar(QObject* parent = nullptr);

    bool Listen(const QHostAddress& address, quint16 port, QString* error = nullptr);
    quint16 Port() const { return m_socket.localPort(); }
    // Which numbers may register (the company's); every number when not set.
    void SetNumberCheck(std::function<bool(const QString& number)> known) { m_known = std::move(known); }
    // The password of a number: a registration then has to prove it (digest
    // authentication); no check when not set.
    void SetPasswordSource(std::function<QString(const QString& number)> password)
    {
        m_password = std::move(password);
    }
    static constexpr const char* kRealm = "orbelin";
    // Numbers registered now.
    QStringList Registered() const { return m_contacts.keys(); }

private:
    void OnReadable();
    void Handle(const SSipMessage& message, const QHostAddress& from, quint16 port);
    void Register(const SSipMessage& request, const QHostAddress& from, quint16 port);
    void Forward(SSipMessage request, const QHostAddress& from, quint16 port);
    void ForwardResponse(SSipMessage response);
    void Answer(const SSipMessage& request, int status, const QByteArray& reason, const QHostAddress& to,
                quint16 port, const QList<QPair<QByteArray, QByteArray>>& extra = {});

    QUdpSocket m_socket;
    std::function<bool(const QString&)> m_known;
    enum class EProof
    {
        None,  // no proof for an open challenge
        Right, // the password is right
        Wrong,
    };
    EProof Proof(const SSipMessage& request, const QString& number);
    QByteArray NewNonce();

    std::function<QString(const QString&)> m_password;
    QList<QByteArray> m_nonces;            // issued and not yet used up, oldest first
    QHash<QString, QByteArray> m_contacts; // number -> contact URI
};

} // namespace SRV
