#pragma once

#include "CServerInfo.h"
#include "net/CHttpGet.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// Fetches server.xml from the company's groupware web server into the server
// description record. Asynchronous on the event loop so the login dialog never
// freezes; finished() reports the outcome once per Fetch.
class CServerDiscovery : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    // Anything after this many bytes of the answer is neither read nor used.
    static constexpr qsizetype kMaxAnswerBytes = 20480;

    CServerDiscovery(CServerInfo& info, const SDiscoveryConfig& config, QObject* parent = nullptr);
    ~CServerDiscovery() override;

    // Bounds connecting, sending and receiving, each.
    void SetTimeoutMs(int ms) { m_nTimeoutMs = ms; }
    // Certificate authorities trusted in addition to the system's.
    void SetExtraCaCertificates(const QList<QSslCertificate>& certificates) { m_extraCa = certificates; }
    // The system proxy settings (on by default).
    void SetUseSystemProxy(bool use);

    // Resets the record and starts the fetch for the host of the server field; a fetch
    // still running is dropped without a signal. Returns false (and still signals
    // failure, queued) when the host text cannot be put into an address.
    bool Fetch(const QString& host);
    void Abort();
    bool IsRunning() const { return m_get.IsRunning(); }

    // The connection host as the fetch used it: scheme prefix removed, lower case.
    const QString& Host() const { return m_strHost; }
    // Bytes of the answer that were taken (at most kMaxAnswerBytes).
    qsizetype AnswerBytes() const { return m_answer.size(); }

    // Strips "http://" / "https://", lowers the case and checks that what is left is a
    // host name or IPv4 address with an optional ":port". On success host is the cleaned
    // text and the return value is true.
    static bool CleanHost(const QString& typed, QString* host, QString* error = nullptr);
    // http://host[:port]/winapp/<host>/messenger/server.xml for a cleaned host.
    static QUrl DescriptionUrl(const QString& cleanedHost, bool https);

signals:
    void finished(bool ok);

private:
    void StartAttempt(bool https);
    void OnFetched(const CHttpGet::SResult& result);
    void UseAnswer();
    void Fail(const QString& why);

    CServerInfo& m_info;
    SDiscoveryConfig m_config;
    QNetworkAccessManager m_network;
    QList<QSslCertificate> m_extraCa;
    int m_nTimeoutMs = kDefaultTimeoutMs;

    QString m_strHost;
    CHttpGet m_get;
    QString m_strUrl; // of the attempt under way, for the log
    bool m_bHttps = false;
    QByteArray m_answer;
    int m_nGeneration = 0; // a queued outcome of an earlier Fetch is dropped
};
