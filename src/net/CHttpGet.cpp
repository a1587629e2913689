#include "CHttpGet.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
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
} // namespace

void CHttpGet::UseSystemProxies(QNetworkAccessManager& network, bool use)
{
    if (use)
        network.setProxyFactory(new SystemProxies);
    else
        network.setProxy(QNetworkProxy::NoProxy);
}

CHttpGet::CHttpGet(QNetworkAccessManager& network, QObject* parent) : QObject(parent), m_network(network)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_result.timedOut = true;
        if (m_pReply)
            m_pReply->abort(); // finishes the reply with an error
    });
}

CHttpGet::~CHttpGet()
{
    Release();
}

void CHttpGet::Start(const QUrl& url, qsizetype maxBytes, int timeoutMs, const QSslConfiguration* ssl)
{
    Abort();
    m_result = {};
    m_nMax = maxBytes;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    if (ssl)
        request.setSslConfiguration(*ssl); // set for http too, for a redirect to https
    m_pReply = m_network.get(request);
    m_pReply->setReadBufferSize(maxBytes);
    connect(m_pReply, &QNetworkReply::readyRead, this, &CHttpGet::TakeAvailable);
    connect(m_pReply, &QNetworkReply::finished, this, &CHttpGet::OnReplyFinished);
    // A server that trickles bytes keeps the inactivity timer alive.
    m_deadline.start(3 * timeoutMs);
}

void CHttpGet::Abort()
{
    Release();
}

void CHttpGet::Release()
{
    m_deadline.stop();
    QNetworkReply* reply = m_pReply;
    m_pReply = nullptr;
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void CHttpGet::TakeAvailable()
{
    // (An aborted reply is closed: there is nothing to read.)
    if (!m_pReply || !m_pReply->isOpen())
        return;
    while (m_result.body.size() < m_nMax) {
        const QByteArray chunk = m_pReply->read(m_nMax - m_result.body.size());
        if (chunk.isEmpty())
            break;
        m_result.body += chunk;
    }
    if (m_result.body.size() < m_nMax)
        return;
    // What was taken is the answer; the rest is not read.
    m_result.capped = true;
    m_result.answered = true;
    m_result.status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    Finish();
}

void CHttpGet::OnReplyFinished()
{
    if (!m_pReply)
        return;
    TakeAvailable();
    if (!m_pReply)
        return; // the cap was reached and the fetch is over
    m_result.error = m_pReply->error();
    m_result.status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_result.errorText = m_pReply->errorString();
    // An HTTP error status comes with an error code of its own: it is still an answer.
    m_result.answered = !m_result.timedOut &&
                        (m_result.error == QNetworkReply::NoError ||
                         (m_result.status >= 400 && m_result.error >= QNetworkReply::ContentAccessDenied));
    Finish();
}

void CHttpGet::Finish()
{
    Release();
    const SResult result = std::move(m_result);
    m_result = {};
    emit finished(result);
}
