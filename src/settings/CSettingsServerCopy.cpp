/*
 * Sends and fetches the server copy of the settings through a shared QNetworkAccessManager and
 * reports each outcome only by signal. Download and Upload first check the host, then build the
 * address with the web-login key as its query and wait for the reply on the event loop. LoadInto
 * and SaveFrom connect these to a CMainSetting. LoadInto applies the next downloaded answer to the
 * settings it was given, and that object must outlive the request because the handler holds a
 * reference to it. SaveFrom writes the local file, then uploads the sealed document with its
 * secrets blanked.
 */
#include "CSettingsServerCopy.h"

#include "CMainSetting.h"
#include "resources/DiagLog.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <memory>

namespace {

QNetworkRequest MakeRequest(const QUrl& url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // Follow redirects, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The answer always comes from the server and is never stored in the HTTP cache, so a stale or
    // leftover copy of the settings is never applied.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

QString Scheme(const QString& scheme)
{
    // Any other value, such as "HTTPS" or "ftp", falls back to "http".
    return scheme == u"https" ? QStringLiteral("https") : QStringLiteral("http");
}

// The proof of who asks, in the parameter the groupware's pages take it in. The
// address is never logged: it carries a secret.
QString KeyQuery(const QString& key)
{
    return key.isEmpty() ? QString()
                         : QStringLiteral("?key=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

} // namespace

CSettingsServerCopy::CSettingsServerCopy(QNetworkAccessManager* nam, QObject* parent)
    : QObject(parent), m_pNam(nam)
{}

bool CSettingsServerCopy::IsValidWebHost(const QString& webHost)
{
    // A host name or dotted IPv4 address with an optional port: nothing that could
    // change the path or the authority of the address it is put into.
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch m = re.match(webHost);
    if (!m.hasMatch())
        return false;
    // A port of up to five digits passes the pattern, so the range still needs checking:
    // "host:8080" is accepted, but "host:99999" and "host:0" are refused. "user@host" and "host/x"
    // already fail the pattern.
    if (m.hasCaptured(1)) {
        const int port = m.captured(1).toInt();
        if (port < 1 || port > 65535)
            return false;
    }
    return true;
}

QUrl CSettingsServerCopy::DownloadUrl(const QString& scheme, const QString& webHost, const QString& id,
                                      const QString& key)
{
    // The host and ID are percent-encoded as single path segments, so an ID of "a/b" becomes
    // "a%2Fb.xml" and cannot reach another folder. The host in the authority goes in raw and
    // relies on callers checking it with IsValidWebHost, as Download does.
    const QString path = QStringLiteral("/winapp/") + QString::fromLatin1(QUrl::toPercentEncoding(webHost)) +
                         QStringLiteral("/messenger/settingfiles/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(id + QStringLiteral(".xml")));
    return QUrl(Scheme(scheme) + QStringLiteral("://") + webHost + path + KeyQuery(key), QUrl::StrictMode);
}

QUrl CSettingsServerCopy::UploadUrl(const QString& scheme, const QString& webHost, const QString& key)
{
    return QUrl(Scheme(scheme) + QStringLiteral("://") + webHost +
                    QStringLiteral("/cgi-bin/messsetsave.php") + KeyQuery(key),
                QUrl::StrictMode);
}

void CSettingsServerCopy::Download(const QString& scheme, const QString& webHost, const QString& id,
                                   const QString& key)
{
    if (!IsValidWebHost(webHost)) {
        emit downloadFailed(QStringLiteral("invalid server address"));
        return;
    }
    QNetworkReply* reply = m_pNam->get(MakeRequest(DownloadUrl(scheme, webHost, id, key), m_nTimeoutMs));
    // Both handlers share this buffer, so it lives until whichever of them runs last.
    auto answer = std::make_shared<QByteArray>();
    // Read everything that arrives up to the cap; stop the transfer beyond it.
    connect(reply, &QNetworkReply::readyRead, this, [reply, answer] {
        // Only the room left is read, so the buffer never exceeds kMaxAnswerBytes. For example,
        // with 20000 bytes already held, at most 480 more are read.
        answer->append(reply->read(kMaxAnswerBytes - answer->size()));
        if (answer->size() >= kMaxAnswerBytes && reply->isRunning())
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, answer] {
        reply->deleteLater();
        // Data may still be unread when finished arrives, so the rest is taken, up to the cap.
        if (answer->size() < kMaxAnswerBytes)
            answer->append(reply->read(kMaxAnswerBytes - answer->size()));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The abort from the cap reports OperationCanceledError. With a full buffer, that counts
        // as an answer of exactly kMaxAnswerBytes rather than as a failure.
        const bool cappedOnPurpose =
            reply->error() == QNetworkReply::OperationCanceledError && answer->size() >= kMaxAnswerBytes;
        // A reply with no HTTP status gives 0 and fails here as well.
        if ((reply->error() != QNetworkReply::NoError && !cappedOnPurpose) || status < 200 || status > 299) {
            const QString text = reply->error() != QNetworkReply::NoError && !cappedOnPurpose
                                     ? reply->errorString()
                                     : QStringLiteral("HTTP status %1").arg(status);
            emit downloadFailed(text);
            return;
        }
        emit downloaded(*answer);
    });
}

void CSettingsServerCopy::Upload(const QString& scheme, const QString& webHost, const QString& id,
                                 const QString& key, const QByteArray& sealed, const QString& removeOnSuccess)
{
    // The ID goes into a request header, where a CR or LF would end the header line.
    if (id.isEmpty() || id.contains(QLatin1Char('\r')) || id.contains(QLatin1Char('\n')) ||
        !IsValidWebHost(webHost)) {
        emit uploadFinished(false);
        return;
    }
    QNetworkRequest request = MakeRequest(UploadUrl(scheme, webHost, key), m_nTimeoutMs);
    // The receiving script has always been sent this exact content type line.
    request.setRawHeader("Content-Type", "Content-Type: application/octet-stream");
    // The server takes the file name from this header, so ID "u1" is stored as "u1.xml".
    request.setRawHeader("ORB_EXE", (id + QStringLiteral(".xml")).toUtf8());
    QNetworkReply* reply = m_pNam->post(request, sealed);
    connect(reply, &QNetworkReply::finished, this, [this, reply, removeOnSuccess] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        if (!ok) {
            DebugOut(QStringLiteral("HttpSendRequestEx error"));
        } else if (!removeOnSuccess.isEmpty()) {
            // Only now is the local file redundant.
            QFile::remove(removeOnSuccess);
        }
        emit uploadFinished(ok);
    });
}

void CSettingsServerCopy::LoadInto(CMainSetting& s, const QString& scheme, const QString& webHost,
                                   const QString& key)
{
    // Deleting this child object after the first outcome disconnects both handlers, so later
    // downloads no longer reach s.
    auto* once = new QObject(this); // scope of this one load's connections
    connect(this, &CSettingsServerCopy::downloaded, once, [this, once, &s](const QByteArray& answer) {
        once->deleteLater();
        // An answer that is too short returns false and is reported with empty error text.
        const bool applied = s.ApplyServerCopy(answer);
        emit loadFinished(applied, QString());
    });
    connect(this, &CSettingsServerCopy::downloadFailed, once, [this, once](const QString& error) {
        once->deleteLater();
        emit loadFinished(false, error);
    });
    Download(scheme, webHost, s.m_strId, key);
}

void CSettingsServerCopy::SaveFrom(CMainSetting& s, const QString& scheme, const QString& webHost,
                                   const QString& key)
{
    s.Save();
    // true blanks PASS and PROXYUSERPASS, which are never sent to the server.
    Upload(scheme, webHost, s.m_strId, key, s.SealedDocument(true), s.Config().filePath);
}
