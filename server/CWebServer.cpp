#include "CWebServer.h"

#include "SrvLog.h"

#include "protocol/CMarkup.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

namespace SRV {

namespace {

constexpr qint64 kMaxSettingsBytes = 1024 * 1024;
constexpr qint64 kMaxPhotoBytes = 4 * 1024 * 1024;
// server.xml elements this server writes itself from its own ports and framing.
const QStringList kOwnKeys = {QStringLiteral("pagekey"), QStringLiteral("serverinfo"), QStringLiteral("ssl"),
                              QStringLiteral("newver"), QStringLiteral("zip")};

using Status = QHttpServerResponder::StatusCode;

} // namespace

CWebServer::CWebServer(const CCompany& company, CServerStore& store, const SServerConfig& config,
                       QObject* parent)
    : QAbstractHttpServer(parent), m_company(company), m_store(store), m_config(config)
{}

bool CWebServer::IsSafeId(const QString& id)
{
    static const QRegularExpression kId(QStringLiteral("^[A-Za-z0-9._@-]{1,64}$"));
    return kId.match(id).hasMatch() && !id.startsWith(QLatin1Char('.'));
}

bool CWebServer::ProvesId(const QUrlQuery& query, const QString& id, const QString& what) const
{
    // A settings copy is its owner's alone: the request carries a one-time web-login
    // key, issued over the owner's signed-in messenger session, in the parameter
    // "key" as every other web page of the groupware takes it.
    const QString key = query.queryItemValue(QStringLiteral("key"));
    const QString owner = key.isEmpty() || !m_takeWebKey ? QString() : m_takeWebKey(key);
    const SUser* user = owner.isEmpty() ? nullptr : m_company.UserById(owner);
    if (user && user == m_company.UserById(id))
        return true;
    Log(1, QStringLiteral("web: settings copy of \"%1\" (%2) refused: %3")
               .arg(id.left(64), what,
                    key.isEmpty()     ? QStringLiteral("no key")
                    : owner.isEmpty() ? QStringLiteral("key unknown, used or lapsed")
                                      : QStringLiteral("key of \"%1\"").arg(owner)));
    return false;
}

QByteArray CWebServer::ServerXml() const
{
    COM_TXT::CMarkup doc;
    doc.AddElem(QStringLiteral("messenger"));
    doc.IntoElem();
    doc.AddElem(QStringLiteral("title"), m_company.name);
    // Never the first thing in the document: the client refuses a key at the very start.
    doc.AddElem(QStringLiteral("pagekey"), m_config.pageKey);
    doc.AddElem(QStringLiteral("serverinfo"));
    doc.SetAttrib(QStringLiteral("ip"), m_config.host);
    doc.SetAttrib(QStringLiteral("port"), qint64(m_nPort));
    const SOption* ssl = m_company.Option(QStringLiteral("ssl"));
    doc.AddElem(QStringLiteral("ssl"), ssl && m_nTlsPort ? ssl->text : QStringLiteral("0"));
    doc.SetAttrib(QStringLiteral("port"), qint64(m_nTlsPort));
    const SOption* zip = m_company.Option(QStringLiteral("zip"));
    doc.AddElem(QStringLiteral("zip"), zip ? zip->text : QStringLiteral("1"));
    doc.AddElem(QStringLiteral("newver"), m_config.framing == COM_SOCKET::Framing::LengthPrefixed
                                              ? QStringLiteral("1")
                                              : QStringLiteral("0"));
    for (const SOption& o : m_company.options) {
        if (kOwnKeys.contains(o.name))
            continue;
        doc.AddElem(o.name, o.text);
        for (const auto& [name, value] : o.attributes)
            doc.SetAttrib(name, value);
        if (o.items.isEmpty())
            continue;
        doc.IntoElem();
        for (const QString& item : o.items)
            doc.AddElem(item);
        doc.OutOfElem();
    }
    return doc.GetDocUtf8();
}

bool CWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    const QUrlQuery query = request.query();
    QHttpServerResponder responder = makeResponder(request, socket);
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    Log(2, QStringLiteral("web %1 %2").arg(get ? QStringLiteral("GET") : QStringLiteral("other"), path));

    static const QRegularExpression kServerXml(QStringLiteral("^/winapp/[^/]+/messenger/server\\.xml$"));
    static const QRegularExpression kSettings(
        QStringLiteral("^(?:/winapp/[^/]+/messenger)?/settingfiles/([^/]+)\\.xml$"));

    if (get && kServerXml.match(path).hasMatch()) {
        responder.write(ServerXml(), "text/xml; charset=utf-8");
        return true;
    }
    if (const auto m = kSettings.match(path); get && m.hasMatch()) {
        const QString id = m.captured(1);
        if (!ProvesId(query, id, QStringLiteral("read"))) {
            responder.write(Status::Forbidden);
            return true;
        }
        const std::optional<QByteArray> body = IsSafeId(id) ? m_store.Settings(id) : std::nullopt;
        if (!body) {
            responder.write(Status::NotFound);
            return true;
        }
        responder.write(*body, "application/octet-stream");
        return true;
    }
    if (post && path == u"/cgi-bin/messsetsave.php") {
        QString name = QString::fromUtf8(request.value("ORB_EXE")).trimmed();
        const QByteArray body = request.body();
        if (!name.endsWith(QStringLiteral(".xml")) || body.size() > kMaxSettingsBytes) {
            Log(1, QStringLiteral("web: settings copy refused (name or size)"));
            responder.write(Status::BadRequest);
            return true;
        }
        name.chop(4);
        if (!ProvesId(query, name, QStringLiteral("write"))) {
            responder.write(Status::Forbidden);
            return true;
        }
        if (!IsSafeId(name) || !m_company.UserById(name)) {
            Log(1, QStringLiteral("web: settings copy for unknown ID \"%1\" refused").arg(name.left(64)));
            responder.write(Status::BadRequest);
            return true;
        }
        m_store.SaveSettings(name, body, m_config.clock());
        responder.write(QByteArray("OK"), "text/plain");
        return true;
    }
    if (get && path == u"/eapproval/photo_mobiletalk.php") {
        const SUser* user = m_company.UserByKey(query.queryItemValue(QStringLiteral("userkey")));
        QByteArray photo;
        if (user && !user->photo.isEmpty() && !m_config.photoDir.isEmpty() && IsSafeId(user->photo)) {
            QFile file(QDir(m_config.photoDir).filePath(user->photo));
            if (file.size() <= kMaxPhotoBytes && file.open(QIODevice::ReadOnly))
                photo = file.readAll();
        }
        // No picture: a body too short to be one, which the client reads as "none".
        responder.write(photo, photo.isEmpty() ? "text/plain" : "application/octet-stream");
        return true;
    }
    if (get && path == u"/webautologin") {
        const QString id =
            m_takeWebKey ? m_takeWebKey(query.queryItemValue(QStringLiteral("key"))) : QString();
        if (id.isEmpty()) {
            responder.write(Status::Forbidden);
            return true;
        }
        responder.write(id.toUtf8(), "text/plain; charset=utf-8");
        return true;
    }
    return false;
}

void CWebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Log(2, QStringLiteral("web: nothing at %1").arg(request.url().path()));
    makeResponder(request, socket).write(Status::NotFound);
}

} // namespace SRV
