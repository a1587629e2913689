/*
 * Serves colleague photos first from a memory map, then from files in the cache folder. Otherwise
 * it starts one HTTP fetch per key and photo time, and the answer fills both stores and emits
 * photoReady. Memory and disk entries are keyed by the hashed file name, so a new photo time makes
 * a new entry and a new fetch.
 */
#include "CPhotoCache.h"

#include "resources/CPrivateFiles.h"
#include "resources/DiagLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkReply>

CPhotoCache::CPhotoCache(const QString& folder, QObject* parent) : QObject(parent), m_strFolder(folder)
{
    // Redirects are followed, except from HTTPS to HTTP.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QString CPhotoCache::FileFor(const QString& userKey, const QString& photoTime) const
{
    // The newline keeps key "ab" with time "1" apart from key "a" with time "b1". The first 40 hex
    // digits are the first 20 bytes of the SHA-256 digest.
    const QByteArray hash = QCryptographicHash::hash((userKey + QLatin1Char('\n') + photoTime).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return m_strFolder + QLatin1Char('/') + QString::fromLatin1(hash.toHex().left(40)) +
           QStringLiteral(".img");
}

QByteArray CPhotoCache::Photo(const QString& userKey, const QString& photoTime)
{
    // Guests and visitors have no photo on the server, nor does a photo time of 0.
    if (userKey.contains(QLatin1Char('G')) || userKey.contains(QLatin1Char('L')) || photoTime.isEmpty() ||
        photoTime == u"0")
        return {};
    const QString file = FileFor(userKey, photoTime);
    if (const auto it = m_memory.constFind(file); it != m_memory.cend())
        return *it;
    if (QFile::exists(file)) {
        QByteArray bytes;
        // A file that cannot be read, or is over the limit, is remembered as empty. The default
        // picture then stays for the session without another read.
        if (!CPrivateFiles::ReadFileLimited(file, kMaxPhotoBytes, bytes))
            bytes.clear();
        m_memory.insert(file, bytes);
        return bytes;
    }
    if (!m_asked.contains(file))
        Fetch(userKey, photoTime);
    return {};
}

void CPhotoCache::Fetch(const QString& userKey, const QString& photoTime)
{
    const QString file = FileFor(userKey, photoTime);
    // Marked before the request, so Photo calls made while the fetch runs start no second one.
    m_asked.insert(file);
    if (m_strBaseUrl.isEmpty())
        return;
    QUrl url(m_strBaseUrl + QStringLiteral("/eapproval/photo_mobiletalk.php"));
    // The key is percent-encoded as a value: it cannot add parameters of its own.
    url.setQuery(QStringLiteral("userkey=%1&width=100&height=100")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(userKey))));
    QNetworkRequest request(url);
    request.setTransferTimeout(m_nTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    ++m_nFetches;
    QNetworkReply* reply = m_network.get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Stops a download as soon as it passes the limit, rather than after all of it has
        // arrived.
        if (received > kMaxPhotoBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, userKey] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Nine bytes or fewer is the server's way of saying "no photo".
        if (reply->error() != QNetworkReply::NoError || status != 200 || body.size() <= 9 ||
            body.size() > kMaxPhotoBytes) {
            m_memory.insert(file, QByteArray()); // the default until the photo time changes
            return;
        }
        m_memory.insert(file, body);
        CPrivateFiles::EnsurePrivateDir(m_strFolder);
        if (!CPrivateFiles::WriteFileAtomic(file, body))
            DiagLog(QStringLiteral("photo could not be kept: %1").arg(file));
        // Emitted only for a stored photo. A failed answer leaves the view on the default picture
        // it already shows.
        emit photoReady(userKey);
    });
}
