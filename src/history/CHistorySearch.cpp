#include "CHistorySearch.h"

#include "resources/DiagLog.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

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

CHistorySearch::CHistorySearch(QObject* parent) : QObject(parent), m_search(m_network), m_detail(m_network)
{
    connect(&m_search, &CHttpGet::finished, this, &CHistorySearch::OnSearchDone);
    connect(&m_detail, &CHttpGet::finished, this, &CHistorySearch::OnDetailDone);
    SetUseSystemProxy(true);
}

CHistorySearch::~CHistorySearch() = default;

void CHistorySearch::SetUseSystemProxy(bool use)
{
    CHttpGet::UseSystemProxies(m_network, use);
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
    if (!m_extraCa.isEmpty())
        ssl.addCaCertificates(m_extraCa);
    // One byte over the cap tells an answer that is too long.
    get.Start(url, m_nMaxAnswerBytes + 1, m_nTimeoutMs, &ssl);
}

bool CHistorySearch::Usable(const CHttpGet::SResult& result, QString* why) const
{
    if (result.capped) {
        *why = QStringLiteral("the answer is longer than %1 bytes").arg(m_nMaxAnswerBytes);
        return false;
    }
    if (!result.Ok()) {
        // The error text would name the address, which carries the key: only the
        // error code and the status are told.
        *why = QStringLiteral("error %1, HTTP status %2").arg(int(result.error)).arg(result.status);
        return false;
    }
    return true;
}

void CHistorySearch::OnSearchDone(const CHttpGet::SResult& result)
{
    QString why;
    if (Usable(result, &why)) {
        bool ok = false;
        const QList<SHistoryAnswerRow> rows = CHistoryAnswer::Parse(result.body, &ok);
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
    DiagLog(QStringLiteral("HistorySearch search failed: %1").arg(why));
    emit searchFailed(why);
}

void CHistorySearch::OnDetailDone(const CHttpGet::SResult& result)
{
    QString why;
    if (Usable(result, &why)) {
        bool ok = false;
        const QList<SHistoryAnswerRow> rows = CHistoryAnswer::Parse(result.body, &ok);
        if (ok) {
            emit detailFinished(CHistoryAnswer::ConversationHtml(rows));
            return;
        }
        why = QStringLiteral("the answer is not a document");
    }
    DiagLog(QStringLiteral("HistorySearch detail failed: %1").arg(why));
    emit detailFailed(why);
}
