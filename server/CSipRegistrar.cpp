/*
 * A UDP SIP registrar and proxy. Each datagram is parsed into an SSipMessage, which holds a start
 * line, an ordered list of headers and a body. A REGISTER stores the number's contact URI in
 * m_contacts, after a digest check when m_password is set. Any other request is sent on to the
 * stored contact with a Via of ours on top. A response loses its top Via and goes to the address
 * in the next one. Digest challenges stay open as nonces in m_nonces, at most 256 of them, and
 * each one is closed once it is answered.
 */
#include "CSipRegistrar.h"

#include "PasswordHash.h"
#include "SrvLog.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace SRV {

namespace {

// Nothing a phone sends over UDP is larger.
constexpr qsizetype kMaxDatagram = 64 * 1024;
// Used as the Max-Forwards value when a request has no numeric Max-Forwards header.
constexpr int kMaxForwards = 70;

// Every header-name comparison goes through here, so the compact and full forms match, in any
// case: " V " and "Via" both become "via", and names without a short form, such as "Expires", just
// come back lowercased.
QByteArray LongName(const QByteArray& name)
{
    const QByteArray lower = name.trimmed().toLower();
    static const QHash<QByteArray, QByteArray> kShort = {{"v", "via"},     {"f", "from"},
                                                         {"t", "to"},      {"i", "call-id"},
                                                         {"m", "contact"}, {"l", "content-length"}};
    return kShort.value(lower, lower);
}

// "sip:user@host:port;params" (with or without angle brackets and a display name) ->
// the URI inside.
QByteArray UriOf(const QByteArray& value)
{
    const qsizetype open = value.indexOf('<');
    const qsizetype close = value.indexOf('>', open + 1);
    if (open >= 0 && close > open)
        return value.mid(open + 1, close - open - 1).trimmed();
    const qsizetype semicolon = value.indexOf(';');
    return (semicolon >= 0 ? value.left(semicolon) : value).trimmed();
}

QString UserOf(const QByteArray& uri)
{
    // The user part is the text between the scheme and '@'; a URI with no '@' yields an empty
    // string.
    static const QRegularExpression user(QStringLiteral("^sips?:([^@;>]+)@"));
    return user.match(QString::fromUtf8(uri)).captured(1);
}

// The host and port a URI ("sip:user@127.0.0.1:5070;transport=udp") points at.
bool TargetOf(const QByteArray& uri, QHostAddress& host, quint16& port)
{
    // Only a dotted-digit host matches, so a URI naming a host by name fails; a missing port means
    // 5060, and port 0 is rejected.
    static const QRegularExpression target(QStringLiteral("^sips?:(?:[^@]+@)?([0-9.]+)(?::([0-9]+))?"));
    const QRegularExpressionMatch match = target.match(QString::fromUtf8(uri));
    if (!match.hasMatch() || !host.setAddress(match.captured(1)))
        return false;
    port = match.captured(2).isEmpty() ? 5060 : quint16(match.captured(2).toUInt());
    return port != 0;
}

// Where the answer to a request goes: the top Via's sent-by, or its rport and received.
bool ViaTarget(const QByteArray& via, QHostAddress& host, quint16& port)
{
    // Only a UDP Via matches. Its received and rport parameters, when present, replace the sent-by
    // host and port, so the answer reaches the address the request actually came from.
    static const QRegularExpression sentBy(QStringLiteral("^SIP/2\\.0/UDP\\s+([0-9.]+)(?::([0-9]+))?"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(via);
    const QRegularExpressionMatch match = sentBy.match(text);
    if (!match.hasMatch() || !host.setAddress(match.captured(1)))
        return false;
    port = match.captured(2).isEmpty() ? 5060 : quint16(match.captured(2).toUInt());
    static const QRegularExpression received(QStringLiteral(";received=([0-9.]+)"));
    static const QRegularExpression rport(QStringLiteral(";rport=([0-9]+)"));
    if (const auto r = received.match(text); r.hasMatch())
        host.setAddress(r.captured(1));
    if (const auto r = rport.match(text); r.hasMatch())
        port = quint16(r.captured(1).toUInt());
    return port != 0;
}

// The expires parameter on Contact wins over the Expires header, and with neither the value is
// "3600". The result stays text, and Register compares it against "0".
QByteArray ExpiresOf(const SSipMessage& request)
{
    static const QRegularExpression param(QStringLiteral(";\\s*expires=([0-9]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto match = param.match(QString::fromUtf8(request.Header("contact")));
    if (match.hasMatch())
        return match.captured(1).toUtf8();
    const QByteArray header = request.Header("expires").trimmed();
    return header.isEmpty() ? QByteArray("3600") : header;
}

} // namespace

std::optional<SSipMessage> SSipMessage::Parse(const QByteArray& datagram)
{
    // The headers end at the first blank line, and everything after it is the body; Content-Length
    // is not checked against it.
    const qsizetype end = datagram.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Splitting on '\n' leaves a trailing '\r' on each line, which trimmed() removes later.
    const QList<QByteArray> lines = datagram.left(end).split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    SSipMessage m;
    const QByteArray first = lines.first().trimmed();
    const QList<QByteArray> parts = first.split(' ');
    if (parts.size() < 3)
        return std::nullopt;
    // On a status line the reason is the rest after the code, so "SIP/2.0 404 Not Found" gives 404
    // and "Not Found". Because three parts are required, a status line with no reason phrase is
    // rejected.
    if (first.startsWith("SIP/2.0 ")) {
        m.request = false;
        bool number = false;
        m.status = parts.at(1).toInt(&number);
        if (!number || m.status < 100 || m.status > 699)
            return std::nullopt;
        m.reason = first.mid(parts.at(0).size() + parts.at(1).size() + 2);
    } else {
        // A request line must be "METHOD URI SIP/2.0"; any other third word rejects the datagram.
        if (parts.at(2) != "SIP/2.0")
            return std::nullopt;
        m.method = parts.at(0);
        m.uri = parts.at(1);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or one in the first position, are skipped, and header order is
        // kept.
        if (colon <= 0)
            continue;
        m.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    m.body = datagram.mid(end + 4);
    return m;
}

QByteArray SSipMessage::Serialize() const
{
    // Any Content-Length header in the list is dropped and a single one, computed from the body,
    // is written last.
    QByteArray out = request ? method + ' ' + uri + " SIP/2.0\r\n"
                             : "SIP/2.0 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : headers)
        if (LongName(name) != "content-length")
            out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return out + body;
}

QByteArray SSipMessage::Header(const QByteArray& name) const
{
    // Only the first header matching by long name is returned, so "v" finds a "Via" header and the
    // reverse.
    const QByteArray wanted = LongName(name);
    for (const auto& [n, value] : headers)
        if (LongName(n) == wanted)
            return value;
    return {};
}

// The first match keeps its original name and gets the new value; only when none exists is the
// header appended under the name given.
void SSipMessage::SetHeader(const QByteArray& name, const QByteArray& value)
{
    const QByteArray wanted = LongName(name);
    for (auto& [n, v] : headers)
        if (LongName(n) == wanted) {
            v = value;
            return;
        }
    headers.append({name, value});
}

CSipRegistrar::CSipRegistrar(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &CSipRegistrar::OnReadable);
}

bool CSipRegistrar::Listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_socket.bind(address, port))
        return true;
    if (error)
        *error = QStringLiteral("SIP port: %1").arg(m_socket.errorString());
    return false;
}

void CSipRegistrar::OnReadable()
{
    // Every pending datagram is read in one pass.
    while (m_socket.hasPendingDatagrams()) {
        const qint64 size = m_socket.pendingDatagramSize();
        // An oversized datagram is still read into a buffer capped at kMaxDatagram, which takes it
        // off the socket, and is then skipped. A negative size gives an empty buffer.
        QByteArray datagram(qMax<qint64>(0, qMin<qint64>(size, kMaxDatagram)), '\0');
        QHostAddress from;
        quint16 port = 0;
        m_socket.readDatagram(datagram.data(), datagram.size(), &from, &port);
        if (size > kMaxDatagram)
            continue;
        if (const std::optional<SSipMessage> message = SSipMessage::Parse(datagram))
            Handle(*message, from, port);
    }
}

void CSipRegistrar::Handle(const SSipMessage& message, const QHostAddress& from, quint16 port)
{
    // Every response takes the forwarding path, whatever request it answers.
    if (!message.request) {
        ForwardResponse(message);
        return;
    }
    if (message.method == "REGISTER")
        Register(message, from, port);
    else
        Forward(message, from, port);
}

void CSipRegistrar::Answer(const SSipMessage& request, int status, const QByteArray& reason,
                           const QHostAddress& to, quint16 port,
                           const QList<QPair<QByteArray, QByteArray>>& extra)
{
    SSipMessage answer;
    answer.request = false;
    answer.status = status;
    answer.reason = reason;
    // Only Via, From, Call-ID, CSeq and To are copied into the answer. A To without a tag gets
    // ";tag=orbreg", and the extra headers follow after them.
    for (const auto& [name, value] : request.headers) {
        const QByteArray n = LongName(name);
        if (n == "via" || n == "from" || n == "call-id" || n == "cseq")
            answer.headers.append({name, value});
        else if (n == "to")
            answer.headers.append({name, value.contains(";tag=") ? value : value + ";tag=orbreg"});
    }
    answer.headers += extra;
    // The answer goes where the request came from (the sender may sit behind a NAT).
    m_socket.writeDatagram(answer.Serialize(), to, port);
}

void CSipRegistrar::Register(const SSipMessage& request, const QHostAddress& from, quint16 port)
{
    // The number is the user part of the To header's URI.
    const QString number = UserOf(UriOf(request.Header("to")));
    // When m_known is not set, any non-empty number passes.
    if (number.isEmpty() || (m_known && !m_known(number))) {
        Log(1, QStringLiteral("sip: REGISTER for unknown number \"%1\" refused").arg(number.left(32)));
        Answer(request, 404, "Not Found", from, port);
        return;
    }
    if (m_password) {
        const EProof proof = Proof(request, number);
        if (proof == EProof::Wrong) {
            Log(1, QStringLiteral("sip: REGISTER for %1 with a wrong password refused").arg(number));
            Answer(request, 403, "Forbidden", from, port);
            return;
        }
        // Proof gives None both when there is no Authorization header and when its nonce is not
        // open, so each of these cases receives a fresh challenge instead of a refusal.
        if (proof == EProof::None) {
            // No proof, or one for a challenge no longer open: a (new) challenge.
            Answer(request, 401, "Unauthorized", from, port,
                   {{"WWW-Authenticate", QByteArray("Digest realm=\"") + kRealm + "\", nonce=\"" +
                                             NewNonce() + "\", algorithm=MD5"}});
            return;
        }
    }
    const QByteArray contact = request.Header("contact");
    const QByteArray expires = ExpiresOf(request);
    // A registration is removed only for a Contact of "*" or an expires of exactly "0".
    if (contact.trimmed() == "*" || expires == "0") {
        m_contacts.remove(number);
        Log(2, QStringLiteral("sip: %1 signed off").arg(number));
        Answer(request, 200, "OK", from, port);
        return;
    }
    const QByteArray uri = UriOf(contact);
    QHostAddress host;
    quint16 target = 0;
    // The contact must point at a dotted IPv4 address; otherwise the request gets 400.
    if (uri.isEmpty() || !TargetOf(uri, host, target)) {
        Answer(request, 400, "Bad Contact", from, port);
        return;
    }
    // The insert replaces any earlier contact, so a number holds one contact at a time.
    m_contacts.insert(number, uri);
    Log(2, QStringLiteral("sip: %1 registered at %2").arg(number, QString::fromUtf8(uri)));
    Answer(request, 200, "OK", from, port,
           {{"Contact", "<" + uri + ">;expires=" + expires}, {"Expires", expires}});
}

QByteArray CSipRegistrar::NewNonce()
{
    const QByteArray nonce = RandomHex(16).toLatin1();
    // The newest nonce goes last, so the oldest open challenge is the first one removed once more
    // than 256 are open.
    m_nonces.append(nonce);
    // Only so many challenges stay open.
    while (m_nonces.size() > 256)
        m_nonces.removeFirst();
    return nonce;
}

CSipRegistrar::EProof CSipRegistrar::Proof(const SSipMessage& request, const QString& number)
{
    const QByteArray header = request.Header("authorization");
    if (!header.startsWith("Digest "))
        return EProof::None;
    QHash<QByteArray, QByteArray> fields;
    // Each field is key=quoted or key=token. Keys are lowercased, and the quoted capture is used
    // whenever it matched, so an empty quoted value stays empty.
    static const QRegularExpression field(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]*))"));
    auto it = field.globalMatch(QString::fromUtf8(header.mid(7)));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        fields.insert(m.captured(1).toLower().toUtf8(),
                      (m.captured(2).isNull() ? m.captured(3) : m.captured(2)).toUtf8());
    }
    const QByteArray nonce = fields.value("nonce");
    if (!m_nonces.contains(nonce))
        return EProof::None;
    // This returns before the nonce is removed, so the challenge stays open after a mismatched
    // username or realm.
    if (fields.value("username") != number.toUtf8() || fields.value("realm") != kRealm)
        return EProof::Wrong;
    const auto md5 = [](const QByteArray& text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    };
    // HA1 is MD5 of number:realm:password, and HA2 is MD5 of the request's method with the uri
    // taken from the Authorization fields. With a qop, nc and cnonce and qop go into the response
    // hash; without one, only the nonce joins HA1 and HA2.
    const QByteArray ha1 = md5(number.toUtf8() + ':' + kRealm + ':' + m_password(number).toUtf8());
    const QByteArray ha2 = md5(request.method + ':' + fields.value("uri"));
    const QByteArray qop = fields.value("qop");
    const QByteArray expected = qop.isEmpty() ? md5(ha1 + ':' + nonce + ':' + ha2)
                                              : md5(ha1 + ':' + nonce + ':' + fields.value("nc") + ':' +
                                                    fields.value("cnonce") + ':' + qop + ':' + ha2);
    // A challenge answered, rightly or not, is closed.
    m_nonces.removeOne(nonce);
    // The client's response is lowercased because toHex() produces lowercase hex.
    return expected == fields.value("response").toLower() ? EProof::Right : EProof::Wrong;
}

void CSipRegistrar::Forward(SSipMessage request, const QHostAddress& from, quint16 port)
{
    // The target number is the user part of the request URI, looked up in m_contacts.
    const QString number = UserOf(request.uri);
    const QByteArray contact = m_contacts.value(number);
    QHostAddress host;
    quint16 target = 0;
    if (contact.isEmpty() || !TargetOf(contact, host, target)) {
        // An ACK is never answered, whichever way it fails.
        if (request.method != "ACK")
            Answer(request, 404, "Not Found", from, port);
        return;
    }
    bool number_ = false;
    // A numeric Max-Forwards is decremented, so 1 is forwarded as 0 and 0 gets 483. A missing or
    // non-numeric one is set to kMaxForwards.
    const int forwards = request.Header("max-forwards").toInt(&number_);
    if (number_ && forwards <= 0) {
        if (request.method != "ACK")
            Answer(request, 483, "Too Many Hops", from, port);
        return;
    }
    request.SetHeader("Max-Forwards", QByteArray::number(number_ ? forwards - 1 : kMaxForwards));
    // The request URI becomes the registered contact, and the request is sent to that contact's
    // host and port.
    request.uri = contact;
    // Our own Via on top, its branch taken from the sender's so that a CANCEL or the ACK
    // of a refusal finds the same branch as its INVITE.
    const QByteArray topVia = request.Header("via");
    // The branch is the first 16 hex characters of the MD5 of the sender's top Via plus Call-ID,
    // so the same pair always gives the same branch.
    const QByteArray branch =
        QCryptographicHash::hash(topVia + request.Header("call-id"), QCryptographicHash::Md5)
            .toHex()
            .left(16);
    request.headers.prepend({"Via", "SIP/2.0/UDP " + m_socket.localAddress().toString().toUtf8() + ':' +
                                        QByteArray::number(m_socket.localPort()) + ";branch=z9hG4bK" +
                                        branch});
    m_socket.writeDatagram(request.Serialize(), host, target);
}

void CSipRegistrar::ForwardResponse(SSipMessage response)
{
    // The top Via is ours: it goes, and the answer follows the next one.
    const qsizetype ours = [&] {
        // The first Via in header order is taken as ours; a response with none is dropped.
        for (qsizetype i = 0; i < response.headers.size(); ++i)
            if (LongName(response.headers.at(i).first) == "via")
                return i;
        return qsizetype(-1);
    }();
    if (ours < 0)
        return;
    response.headers.removeAt(ours);
    QHostAddress host;
    quint16 port = 0;
    // When the next Via is missing or is not a UDP Via with a dotted address, the response is
    // dropped without a log entry.
    if (!ViaTarget(response.Header("via"), host, port))
        return;
    m_socket.writeDatagram(response.Serialize(), host, port);
}

} // namespace SRV
