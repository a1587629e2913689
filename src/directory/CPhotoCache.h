#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>

// Colleagues' photos: fetched from the groupware web server the first time a row
// needs one, kept under Documents/Messenger/one/ and never fetched again for the
// same photo time. Guests and visitors, and colleagues without a photo, get the
// default picture (empty bytes here; the views decode the bytes and draw the default
// picture for empty or undecodable ones).
class CPhotoCache : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    // A photo answer larger than this is not a photo.
    static constexpr qint64 kMaxPhotoBytes = 4 * 1024 * 1024;

    // folder: Documents/Messenger/one; baseUrl: scheme and web host ("http://host:port").
    CPhotoCache(const QString& folder, QObject* parent = nullptr);

    void SetBaseUrl(const QString& baseUrl) { m_strBaseUrl = baseUrl; }
    void SetTimeoutMs(int ms) { m_nTimeoutMs = ms; }
    // The photo's bytes as far as they are known now (empty: the default picture);
    // asks the server in the background when they are not (photoReady follows).
    // Never blocks.
    QByteArray Photo(const QString& userKey, const QString& photoTime);
    // The file a photo is kept in: named from a hash of the key, so no key can make a
    // path of its own.
    QString FileFor(const QString& userKey, const QString& photoTime) const;
    int FetchesStarted() const { return m_nFetches; }

signals:
    void photoReady(const QString& userKey);

private:
    void Fetch(const QString& userKey, const QString& photoTime);

    QString m_strFolder;
    QString m_strBaseUrl;
    int m_nTimeoutMs = kDefaultTimeoutMs;
    QNetworkAccessManager m_network;
    QHash<QString, QByteArray> m_memory; // file name -> bytes (empty: none)
    QSet<QString> m_asked;               // file names fetched or being fetched
    int m_nFetches = 0;
};
