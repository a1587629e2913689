#include "CHistorySearch.h"

#include "resources/DiagLog.h"

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

class SystemProxies : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return systemProxyForQuery(query);
    }
};

QString Encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The web base as an address to put a path after; invalid unless http(s) with a host.
QUrl Base(const QString& webBase)
{
    const QUrl base(webBase, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || (base.scheme() != u"http" && base.scheme() != u"https") ||
        !base.query().isEmpty() || !base.fragment().isEmpty() || !base.userInfo().isEmpty())
        return {};
    return base;
}

QUrl Address(const QString& webBase, const QString& pathAndQuery)
{
    if (!Base(webBase).isValid())
        return {};
    QString base = webBase;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + pathAndQuery, QUrl::StrictMode);
}

} // namespace

CHistorySearch::CHistorySearch(QObject* parent) : QObject(parent)
{
    for (SFetch* fetch : {&m_search, &m_detail}) {
        fetch->deadline.setSingleShot(true);
        connect(&fetch->deadline, &QTimer::timeout, this, [fetch] {
            if (fetch->reply)
                fetch->reply->abort(); // finishes the reply with an error
        });
    }
    SetUseSystemProxy(true);
}

CHistorySearch::~CHistorySearch()
{
    Release(m_search);
    Release(m_detail);
}

void CHistorySearch::SetUseSystemProxy(bool use)
{
    if (use)
        m_network.setProxyFactory(new SystemProxies);
    else
        m_network.setProxy(QNetworkProxy::NoProxy);
}

QUrl CHistorySearch::SearchUrl(const SQuery& query)
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    return Address(query.webBase,
                   QStringLiteral("/ngw/messenger/messenger/search?from=0&user_no=") + Encoded(query.ownKey) +
                       QStringLiteral("&start_date=") + Encoded(query.from.toString(format)) +
                       QStringLiteral("&end_date=") + Encoded(query.to.toString(format)) +
                       QStringLiteral("&disable_error_msg=1&keyword=") + Encoded(query.keyword) +
                       QStringLiteral("&format=uxml&loginkey=") + Encoded(query.loginKey));
}

QUrl CHistorySearch::DetailUrl(const QString& webBase, const QString& uuid, const QString& loginKey)
{
    return Address(webBase, QStringLiteral("/ngw/messenger/messenger/detail?uuid=") + Encoded(uuid) +
                                QStringLiteral("&loginkey=") + Encoded(loginKey) +
                                QStringLiteral("&format=uxml"));
}

bool CHistorySearch::Search(const SQuery& query)
{
    const QUrl url = SearchUrl(query);
    if (!url.isValid())
        return false;
    m_strOwnKey = query.ownKey;
    DebugDetail(QStringLiteral("HistorySearch search"));
    Start(m_search, url);
    connect(m_search.reply, &QNetworkReply::finished, this, &CHistorySearch::OnSearchDone);
    return true;
}

bool CHistorySearch::Detail(const QString& webBase, const QString& uuid, const QString& loginKey)
{
    const QUrl url = DetailUrl(webBase, uuid, loginKey);
    if (!url.isValid())
        return false;
    DebugDetail(QStringLiteral("HistorySearch detail"));
    Start(m_detail, url);
    connect(m_detail.reply, &QNetworkReply::finished, this, &CHistorySearch::OnDetailDone);
    return true;
}

void CHistorySearch::Abort()
{
    Release(m_search);
    Release(m_detail);
}

void CHistorySearch::Start(SFetch& fetch, const QUrl& url)
{
    Release(fetch);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed, never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // No inactive stretch (connecting, sending, waiting for data) outlasts the timeout.
    request.setTransferTimeout(m_nTimeoutMs);
    // Certificates are verified as any HTTPS client does; set on http too, for a
    // redirect to https.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!m_extraCa.isEmpty())
        ssl.addCaCertificates(m_extraCa);
    request.setSslConfiguration(ssl);

    fetch.reply = m_network.get(request);
    // The reply never holds more than the cap unread, whatever the server sends.
    fetch.reply->setReadBufferSize(m_nMaxAnswerBytes + 1);
    connect(fetch.reply, &QNetworkReply::readyRead, this, [this, &fetch] { TakeAvailable(fetch); });
    // A server that trickles bytes keeps the inactivity timer alive: the whole request
    // is bounded as well.
    fetch.deadline.start(3 * m_nTimeoutMs);
}

void CHistorySearch::Release(SFetch& fetch)
{
    fetch.deadline.stop();
    fetch.answer.clear();
    fetch.overflow = false;
    QNetworkReply* reply = fetch.reply;
    fetch.reply = nullptr;
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void CHistorySearch::TakeAvailable(SFetch& fetch)
{
    if (!fetch.reply || !fetch.reply->isOpen())
        return;
    // Read to the end: an answer over the cap is not used, and the reply is aborted
    // instead of reading on.
    while (!fetch.overflow) {
        const QByteArray chunk = fetch.reply->read(m_nMaxAnswerBytes + 1 - fetch.answer.size());
        if (chunk.isEmpty())
            break;
        fetch.answer += chunk;
        if (fetch.answer.size() > m_nMaxAnswerBytes) {
            fetch.overflow = true;
            fetch.answer.clear();
            // Ends the reply, and its end may be handled (and the fetch released)
            // before abort() returns: nothing more is done with it here.
            fetch.reply->abort();
            return;
        }
    }
}

bool CHistorySearch::Finish(SFetch& fetch, QByteArray* body, QString* why)
{
    TakeAvailable(fetch);
    QNetworkReply* reply = fetch.reply;
    if (!reply) {
        // Going over the cap aborted the reply, and its end has been told already.
        why->clear();
        return false;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool overflow = fetch.overflow;
    *body = std::move(fetch.answer);
    Release(fetch);
    if (overflow) {
        *why = QStringLiteral("the answer is longer than %1 bytes").arg(m_nMaxAnswerBytes);
        return false;
    }
    if (error != QNetworkReply::NoError || status < 200 || status > 299) {
        // The error text would name the address, which carries the key: only the
        // error code and the status are told.
        *why = QStringLiteral("error %1, HTTP status %2").arg(int(error)).arg(status);
        return false;
    }
    return true;
}

void CHistorySearch::OnSearchDone()
{
    if (!m_search.reply)
        return;
    QByteArray body;
    QString why;
    if (Finish(m_search, &body, &why)) {
        bool ok = false;
        const QList<SHistoryAnswerRow> rows = CHistoryAnswer::Parse(body, &ok);
        if (ok) {
            SServerHistoryRows list;
            list.reserve(rows.size());
            for (const SHistoryAnswerRow& row : rows)
                list.append(CHistoryAnswer::SearchRow(row, m_strOwnKey, m_nameOf));
            DebugDetail(QStringLiteral("HistorySearch search: %1 rows").arg(list.size()));
            emit searchFinished(list);
            return;
        }
        why = QStringLiteral("the answer is not a document");
    }
    if (why.isEmpty())
        return;
    DiagLog(QStringLiteral("HistorySearch search failed: %1").arg(why));
    emit searchFailed(why);
}

void CHistorySearch::OnDetailDone()
{
    if (!m_detail.reply)
        return;
    QByteArray body;
    QString why;
    if (Finish(m_detail, &body, &why)) {
        bool ok = false;
        const QList<SHistoryAnswerRow> rows = CHistoryAnswer::Parse(body, &ok);
        if (ok) {
            emit detailFinished(CHistoryAnswer::ConversationHtml(rows));
            return;
        }
        why = QStringLiteral("the answer is not a document");
    }
    if (why.isEmpty())
        return;
    DiagLog(QStringLiteral("HistorySearch detail failed: %1").arg(why));
    emit detailFailed(why);
}
