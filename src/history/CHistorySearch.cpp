/*
 * Builds the archive's search and detail addresses from the web base and runs each request as a
 * bounded GET on its own CHttpGet, both sharing one network manager. A finished fetch comes back
 * to OnSearchFetched or OnDetailFetched, which pass it through Rows. A capped, failed or
 * unparsable answer becomes the failure signal with a reason; otherwise CHistoryAnswer turns the
 * rows into list entries or the conversation HTML. Timeout, cap and extra certificates are read
 * when Start runs, so a change applies from the next request on.
 */
#include "CHistorySearch.h"

#include "resources/DiagLog.h"

#include <QNetworkProxyFactory>
#include <QSslConfiguration>

namespace {

// Asks the platform for the proxy of every request, rather than fixing one proxy at the moment the
// factory is set.
class SystemProxies : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return systemProxyForQuery(query);
    }
};

// Percent-encodes the UTF-8 bytes of a value, reserved characters included, so a keyword such as
// "a&b" goes out as "a%26b" and cannot start another parameter.
QString Encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The web base as an address to put a path after; invalid unless http(s) with a host.
QUrl Base(const QString& webBase)
{
    const QUrl base(webBase, QUrl::StrictMode);
    // The path is appended to the text of the base, so a base with a query, fragment or user info
    // would put the path in the wrong part of the address.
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
    connect(&m_search, &CHttpGet::finished, this, &CHistorySearch::OnSearchFetched);
    connect(&m_detail, &CHttpGet::finished, this, &CHistorySearch::OnDetailFetched);
    // Requests use the system proxy until SetUseSystemProxy(false) is called.
    SetUseSystemProxy(true);
}

CHistorySearch::~CHistorySearch() = default;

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
    // Kept for OnSearchFetched, which hands it to SearchRow; a newer search overwrites it as it
    // replaces the fetch under way.
    m_strOwnKey = query.ownKey;
    DebugDetail(QStringLiteral("HistorySearch search"));
    Start(m_search, url);
    return true;
}

bool CHistorySearch::Detail(const QString& webBase, const QString& uuid, const QString& loginKey)
{
    const QUrl url = DetailUrl(webBase, uuid, loginKey);
    if (!url.isValid())
        return false;
    DebugDetail(QStringLiteral("HistorySearch detail"));
    Start(m_detail, url);
    return true;
}

void CHistorySearch::Abort()
{
    m_search.Abort();
    m_detail.Abort();
}

void CHistorySearch::Start(CHttpGet& get, const QUrl& url)
{
    // Certificates are verified as any HTTPS client does.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Extra certificates are added to the default trust list, not put in its place.
    if (!m_extraCa.isEmpty())
        ssl.addCaCertificates(m_extraCa);
    // One byte over the cap tells an answer that is too long from one that just fits.
    get.Start(url, m_nMaxAnswerBytes + 1, m_nTimeoutMs, &ssl);
}

bool CHistorySearch::Rows(const CHttpGet::SResult& result, QList<SHistoryAnswerRow>* rows, QString* why) const
{
    // The cap is checked first, so an answer cut off after m_nMaxAnswerBytes + 1 bytes is reported
    // as too long and never parsed.
    if (result.capped) {
        *why = QStringLiteral("the answer is longer than %1 bytes").arg(m_nMaxAnswerBytes);
        return false;
    }
    if (!result.Ok()) {
        // The error text would name the address, which carries the key: only the
        // error code and the status are told.
        *why = result.timedOut
                   ? QStringLiteral("no answer within the time limit")
                   : QStringLiteral("error %1, HTTP status %2").arg(int(result.error)).arg(result.status);
        return false;
    }
    bool ok = false;
    *rows = CHistoryAnswer::Parse(result.body, &ok);
    if (!ok)
        *why = QStringLiteral("the answer is not a document");
    return ok;
}

void CHistorySearch::OnSearchFetched(const CHttpGet::SResult& result)
{
    QList<SHistoryAnswerRow> rows;
    QString why;
    if (!Rows(result, &rows, &why)) {
        DiagLog(QStringLiteral("HistorySearch search failed: %1").arg(why));
        emit searchFailed(why);
        return;
    }
    SServerHistoryRows list;
    list.reserve(rows.size());
    // Rows keep the answer's document order; the name lookup in use when the answer arrives is the
    // one applied.
    for (const SHistoryAnswerRow& row : rows)
        list.append(CHistoryAnswer::SearchRow(row, m_strOwnKey, m_nameOf));
    DebugDetail(QStringLiteral("HistorySearch search: %1 rows").arg(list.size()));
    emit searchFinished(list);
}

void CHistorySearch::OnDetailFetched(const CHttpGet::SResult& result)
{
    QList<SHistoryAnswerRow> rows;
    QString why;
    if (!Rows(result, &rows, &why)) {
        DiagLog(QStringLiteral("HistorySearch detail failed: %1").arg(why));
        emit detailFailed(why);
        return;
    }
    // Only the HTML leaves this class; the detail rows themselves are not kept.
    emit detailFinished(CHistoryAnswer::ConversationHtml(rows));
}
