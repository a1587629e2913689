#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class CMainSetting;
class QNetworkAccessManager;
class QNetworkReply;

// The copy of the settings kept on the groupware web server for companies that
// want settings to follow the user. Both directions run asynchronously on the
// event loop; the window never waits on the network.
class CSettingsServerCopy : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 5000;
    static constexpr qint64 kMaxAnswerBytes = 20480;

    explicit CSettingsServerCopy(QNetworkAccessManager* nam, QObject* parent = nullptr);

    // The limit for connecting and for each wait on the transfer (tests shorten it).
    void SetTimeoutMs(int ms) { m_nTimeoutMs = ms; }

    // scheme: "http" or "https"; webHost: a host name or IPv4 address, optionally ":port".
    static bool IsValidWebHost(const QString& webHost);
    // Both addresses carry the one-time web-login key (the KEY of a USER/WEBAUTOLOGIN
    // answer) as the parameter "key", as every groupware page takes it: it proves to
    // the web server that the signed-in owner of the copy is asking. A key serves one
    // request, so each transfer needs a fresh one. Without a key there is no parameter.
    static QUrl DownloadUrl(const QString& scheme, const QString& webHost, const QString& id,
                            const QString& key = {});
    static QUrl UploadUrl(const QString& scheme, const QString& webHost, const QString& key = {});

    // Fetches <scheme>://<host>/winapp/<host>/messenger/settingfiles/<ID>.xml?key=<key>.
    // Emits downloaded(answer) with at most kMaxAnswerBytes, or downloadFailed(error text).
    void Download(const QString& scheme, const QString& webHost, const QString& id, const QString& key);

    // Posts the sealed document to /cgi-bin/messsetsave.php?key=<key>. On success the file at
    // removeOnSuccess (when given) is deleted: the server copy now holds the settings.
    // Emits uploadFinished(ok). Does nothing (and emits false) for an empty ID.
    void Upload(const QString& scheme, const QString& webHost, const QString& id, const QString& key,
                const QByteArray& sealed, const QString& removeOnSuccess = {});

    // The settings flows for companies that keep settings on the server:
    // LoadInto fetches the copy of s.m_strId and applies it to s (a short answer
    // leaves s as it is), then emits loadFinished; a failure carries the error text
    // for the message box. SaveFrom writes the local file first, so nothing is lost
    // while the server is unreachable, uploads the copy and removes the local file
    // only once the server has it. `key`: a fresh web-login key of the signed-in user.
    void LoadInto(CMainSetting& s, const QString& scheme, const QString& webHost, const QString& key);
    void SaveFrom(CMainSetting& s, const QString& scheme, const QString& webHost, const QString& key);

signals:
    void loadFinished(bool applied, const QString& errorText);
    void downloaded(const QByteArray& answer);
    void downloadFailed(const QString& errorText);
    void uploadFinished(bool ok);

private:
    QNetworkAccessManager* m_pNam;
    int m_nTimeoutMs = kTimeoutMs;
};
