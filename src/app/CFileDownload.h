#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

// Downloads one attachment over HTTP into a chosen folder. The body goes to
// "<name>.part" as it arrives and is renamed to the final name only when complete, so
// a half file never looks like a finished one. A connection that breaks off is resumed
// with a Range request after a pause; a server that ignores Range restarts the file.
class CFileDownload : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultMaxRetries = 5;
    static constexpr int kDefaultRetryDelayMs = 2000;
    static constexpr int kDefaultProgressIntervalMs = 100;
    // "a.txt" taken: "a(1).txt" ... up to this number, then the download is refused.
    static constexpr int kMaxNameNumber = 9999;
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    enum class State
    {
        Idle,
        Running,
        WaitingToRetry,
        Finished,
        Failed,
        Cancelled
    };

    // network may be shared between downloads; without one the download keeps its own.
    explicit CFileDownload(QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
    ~CFileDownload() override;

    void SetMaxRetries(int retries) { m_nMaxRetries = retries; }
    void SetRetryDelayMs(int ms) { m_nRetryDelayMs = ms; }
    void SetProgressIntervalMs(int ms) { m_nProgressIntervalMs = ms; }
    // Extra request header; refused (false) when the name or value holds CR or LF.
    bool AddHeader(const QByteArray& name, const QByteArray& value);
    static bool IsHeaderAllowed(const QByteArray& name, const QByteArray& value);

    // Starts the GET. False (and failed() queued) when the folder is missing or no free
    // name is left; the reason is in ErrorText().
    bool Start(const QUrl& url, const QString& folder, const QString& serverName);
    // Stops, removes the part file; no signal follows.
    void Cancel();

    State GetState() const { return m_state; }
    QString FinalPath() const { return m_strFinalPath; }
    QString PartPath() const { return m_strFinalPath.isEmpty() ? QString() : m_strFinalPath + ".part"; }
    QString ErrorText() const { return m_strError; }
    qint64 Received() const { return m_nHave; }
    qint64 Total() const { return m_nTotal; }
    int Attempts() const { return m_nAttempts; }

    // The server's name as a plain file name: its last path part, control characters and
    // slashes removed; empty, "." and ".." become fallback.
    static QString SafeFileName(const QString& serverName,
                                const QString& fallback = QStringLiteral("download"));
    // folder/name when neither it nor its part file exists, else "name(1).ext", "name(2).ext"...
    // Empty when every number up to kMaxNameNumber is taken.
    static QString FreePath(const QString& folder, const QString& name);

signals:
    void progress(qint64 received, qint64 total);
    void finished(const QString& path);
    void failed(const QString& reason);

private:
    void SendRequest();
    bool TakeStatus();
    void OnReadyRead();
    void OnReplyFinished();
    void RetryOrFail(const QString& why);
    void Complete();
    void Fail(const QString& why);
    void Stop(); // drops the request and the part file
    void DropReply();
    void EmitProgress(bool force);

    QNetworkAccessManager* m_pNetwork = nullptr;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    int m_nMaxRetries = kDefaultMaxRetries;
    int m_nRetryDelayMs = kDefaultRetryDelayMs;
    int m_nProgressIntervalMs = kDefaultProgressIntervalMs;

    State m_state = State::Idle;
    QUrl m_url;
    QString m_strName;
    QString m_strFinalPath;
    QString m_strError;
    QFile m_file;
    QPointer<QNetworkReply> m_pReply;
    bool m_bStatusTaken = false;
    qint64 m_nHave = 0;
    qint64 m_nTotal = -1;
    qint64 m_nFurthest = 0; // most bytes the part file ever held
    int m_nRetries = 0;
    int m_nAttempts = 0;
    QTimer m_retryTimer;
    QElapsedTimer m_sinceProgress;
};
