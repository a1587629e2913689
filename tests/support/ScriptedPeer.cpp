/*
 * Runs a fake messenger server on the loopback interface. Each accepted client gets a fresh
 * length-prefixed decoder, and each decoded message is parsed for its operation name, recorded,
 * and answered with the frames its rule returns. Push and DropClient act on the most recently
 * accepted client.
 */
#include "ScriptedPeer.h"

using namespace COM_SOCKET;

QString Msg(const char* category, const QString& inner)
{
    // For example, Msg("LOGIN", "<A/>") wraps "<A/>" in a LOGIN element that sits after VER inside
    // XML.
    return QStringLiteral("<XML><VER>20150915</VER><%1>%2</%1></XML>").arg(QLatin1String(category), inner);
}

bool ScriptedPeer::Listen(quint16 port)
{
    const bool ok = m_server.listen(QHostAddress::LocalHost, port);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* peer = m_server.nextPendingConnection()) {
            ++m_nConnections;
            // Only the newest client is kept, and its decoder replaces the earlier one.
            m_pPeer = peer;
            m_decoder = std::make_unique<CFrameDecoder>(Framing::LengthPrefixed, PayloadMode::Message);
            QObject::connect(peer, &QIODevice::readyRead, this, [this, peer] { OnRead(peer); });
        }
    });
    return ok;
}

void ScriptedPeer::Push(const QString& message)
{
    m_pPeer->write(*CFrameCodec::EncodeText(message, Framing::LengthPrefixed));
}

void ScriptedPeer::OnRead(QTcpSocket* peer)
{
    m_decoder->Feed(peer->readAll(), [this, peer](std::optional<SData>&& entry) {
        if (!entry)
            return;
        COM_TXT::CMarkup doc;
        doc.SetDoc(entry->strText);
        QString op;
        // The operation is the element after VER plus its first child, so a body of
        // <LOGIN><REQ/></LOGIN> gives "LOGIN/REQ". A message of any other shape records an empty
        // operation.
        if (doc.FindElem(QStringLiteral("XML")) && doc.IntoElem() && doc.FindElem(QStringLiteral("VER")) &&
            doc.FindElem()) {
            op = doc.GetTagName();
            if (doc.IntoElem() && doc.FindElem())
                op += QLatin1Char('/') + doc.GetTagName();
        }
        ops << op;
        requests << entry->strText;
        const auto rule = m_rules.constFind(op);
        // Operations without a rule are still recorded but get no reply.
        if (rule == m_rules.cend())
            return;
        for (const QString& reply : (*rule)(entry->strText))
            peer->write(*CFrameCodec::EncodeText(reply, Framing::LengthPrefixed));
    });
}
