#include "CServerDiscovery.h"

#include "resources/DiagLog.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

bool IsHostLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    return true;
}

bool IsDigits(QStringView text)
{
    for (QChar c : text)
        if (!(c >= u'0' && c <= u'9'))
            return false;
    return !text.isEmpty();
}

bool IsAllDigitsAndDots(QStringView text)
{
    for (QChar c : text)
        if (!(c == u'.' || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

bool IsIpv4(QStringView text)
{
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool IsHostName(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Only digits and dots can only be an address, never a name.
    if (IsAllDigitsAndDots(host))
        return IsIpv4(host);
    for (QStringView label : host.split(u'.'))
        if (!IsHostLabel(label))
            return false;
    return true;
}

} // namespace

CServerDiscovery::CServerDiscovery(CServerInfo& info, const SDiscoveryConfig& config, QObject* parent)
    : QObject(parent), m_info(info), m_config(config), m_get(m_network)
{
    connect(&m_get, &CHttpGet::finished, this, &CServerDiscovery::OnFetched);
    SetUseSystemProxy(true);
}

CServerDiscovery::~CServerDiscovery() = default;

void CServerDiscovery::SetUseSystemProxy(bool use)
{
    CHttpGet::UseSystemProxies(m_network, use);
}

bool CServerDiscovery::CleanHost(const QString& typed, QString* host, QString* error)
{
    QString text = typed.toLower();
    for (const QString& prefix : {QStringLiteral("http://"), QStringLiteral("https://")}) {
        const qsizetype at = text.indexOf(prefix);
        if (at >= 0)
            text = text.mid(at + prefix.size());
    }
    if (host)
        *host = text;

    // Only a host and a port may go into the address: anything else (a path, user
    // information, spaces, control characters) would change what is asked for.
    QStringView name = text;
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        const QStringView port = QStringView(text).mid(colon + 1);
        const bool ok = port.size() <= 5 && IsDigits(port);
        const int value = ok ? port.toInt() : 0;
        if (!ok || value < 1 || value > 65535) {
            if (error)
                *error = QStringLiteral("the port of the server address is not a number from 1 to 65535");
            return false;
        }
        name = name.left(colon);
    }
    if (!IsHostName(name)) {
        if (error)
            *error = QStringLiteral("the server address is not a host name or IPv4 address");
        return false;
    }
    return true;
}

QUrl CServerDiscovery::DescriptionUrl(const QString& cleanedHost, bool https)
{
    const QString bare = CServerInfo::BareHost(cleanedHost);
    QUrl url;
    url.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(bare);
    if (bare != cleanedHost)
        url.setPort(cleanedHost.mid(bare.size() + 1).toInt());
    // A port in the server field is the web server's (the messenger port comes from the
    // description itself); the first path segment is the bare host, never the port.
    url.setPath(QStringLiteral("/winapp/") + QString::fromLatin1(QUrl::toPercentEncoding(bare)) +
                    QStringLiteral("/messenger/server.xml"),
                QUrl::StrictMode);
    return url;
}

bool CServerDiscovery::Fetch(const QString& host)
{
    Abort();
    m_info.ResetToDefaults();
    m_answer.clear();
    QString error;
    if (!CleanHost(host, &m_strHost, &error)) {
        DiagLog(QStringLiteral("ServerInfo::GetServerInfo refused: %1").arg(error));
        m_info.KeepTlsAfterFailure(m_strHost);
        // Reported from the event loop like every other outcome.
        const int generation = m_nGeneration;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_nGeneration)
                    emit finished(false);
            },
            Qt::QueuedConnection);
        return false;
    }
    DebugDetail(QStringLiteral("ServerInfo::GetServerInfo"));
    StartAttempt(false);
    return true;
}

void CServerDiscovery::Abort()
{
    ++m_nGeneration;
    m_get.Abort();
}

void CServerDiscovery::StartAttempt(bool https)
{
    m_bHttps = https;
    m_answer.clear();
    // Certificates are verified like any HTTPS client does: no name or date errors are
    // tolerated.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!m_extraCa.isEmpty())
        ssl.addCaCertificates(m_extraCa);
    m_strUrl = DescriptionUrl(m_strHost, https).toString();
    m_get.Start(DescriptionUrl(m_strHost, https), kMaxAnswerBytes, m_nTimeoutMs, &ssl);
}

void CServerDiscovery::OnFetched(const CHttpGet::SResult& result)
{
    m_answer = result.body;
    DebugDetail(QStringLiteral("ServerInfo::GetServerInfo_ END"));
    // An HTTP error status is still an answer (its page is read and checked for the key
    // like any other); only failing to connect, send or read tries https.
    if (result.answered) {
        UseAnswer();
        return;
    }
    const QString why =
        result.timedOut ? QStringLiteral("no answer within the time limit") : result.errorText;
    if (!m_bHttps) {
        DiagLog(QStringLiteral("ServerInfo::GetServerInfo %1: %2").arg(m_strUrl, why));
        StartAttempt(true);
    } else {
        Fail(QStringLiteral("%1: %2").arg(m_strUrl, why));
    }
}

void CServerDiscovery::UseAnswer()
{
    const QString text = QString::fromUtf8(m_answer);
    if (!CServerInfo::HasPageKey(text, m_config.pageKey)) {
        Fail(QStringLiteral("the answer is not a server description"));
        return;
    }
    m_info.ParseDocument(text, m_strHost);
    emit finished(true);
}

void CServerDiscovery::Fail(const QString& why)
{
    DiagLog(QStringLiteral("ServerInfo::GetServerInfo failed: %1").arg(why));
    m_info.KeepTlsAfterFailure(m_strHost);
    emit finished(false);
}
