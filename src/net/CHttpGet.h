#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QSslConfiguration;

// One HTTP GET the way every page and answer of the web server is fetched: no cache,
// redirects followed but never from https down to http, no inactive stretch longer
// than the timeout and the whole fetch within three times it, the body read to the end
// up to a cap (what lies beyond is neither read nor kept). Nothing is logged here: an
// address may carry a key.
class CHttpGet : public QObject
{
    Q_OBJECT
public:
    struct SResult
    {
        // No network error (an HTTP error status is still an answer: see status).
        bool answered = false;
        int status = 0; // the HTTP status, 0 when none came
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        bool timedOut = false; // the whole fetch ran out of time
        bool capped = false;   // the body reached the cap and was cut there
        QByteArray body;
        QString errorText; // the network's words, which may name the address

        bool Ok() const { return answered && status >= 200 && status <= 299; }
    };

    CHttpGet(QNetworkAccessManager& network, QObject* parent = nullptr);
    // The desktop's proxy settings for every request of network, or none at all.
    static void UseSystemProxies(QNetworkAccessManager& network, bool use);
    ~CHttpGet() override;

    // Starts a fetch, dropping one under way without a signal.
    void Start(const QUrl& url, qsizetype maxBytes, int timeoutMs, const QSslConfiguration* ssl = nullptr);
    // Stops the fetch under way without a signal.
    void Abort();
    bool IsRunning() const { return m_pReply; }

signals:
    // Once per Start, unless aborted.
    void finished(const CHttpGet::SResult& result);

private:
    void TakeAvailable();
    void OnReplyFinished();
    void Release();
    void Finish();

    QNetworkAccessManager& m_network;
    QPointer<QNetworkReply> m_pReply;
    QTimer m_deadline;
    qsizetype m_nMax = 0;
    SResult m_result;
};
