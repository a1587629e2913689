#pragma once

#include "CFileDownload.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

// Downloads several attachments one after the other, so the window can show "%d/%d"
// and the name of the file in progress. A file that fails does not stop the others.
class CDownloadQueue : public QObject
{
    Q_OBJECT
public:
    struct SItem
    {
        QUrl url;
        QString folder;
        QString serverName;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    explicit CDownloadQueue(QObject* parent = nullptr);
    ~CDownloadQueue() override;

    void SetMaxRetries(int retries) { m_nMaxRetries = retries; }
    void SetRetryDelayMs(int ms) { m_nRetryDelayMs = ms; }
    void SetProgressIntervalMs(int ms) { m_nProgressIntervalMs = ms; }

    // Queues the file; it starts on the next turn of the event loop when nothing else is
    // running. False (and nothing
    // queued) when a header holds a line break.
    bool Add(const SItem& item);
    // Stops the file in progress (its part file is removed) and forgets the rest; no
    // further signal follows.
    void CancelAll();

    bool IsRunning() const { return m_pCurrent != nullptr || (m_bStartQueued && !m_pending.isEmpty()); }
    // 1-based number of the file in progress and the number of files of this run.
    int CurrentNumber() const { return m_nDone + (m_pCurrent ? 1 : 0); }
    int Count() const { return m_nDone + int(m_pending.size()) + (m_pCurrent ? 1 : 0); }

signals:
    void itemStarted(int number, int count, const QString& name);
    void itemProgress(qint64 received, qint64 total);
    void itemFinished(int number, const QString& path);
    void itemFailed(int number, const QString& reason);
    // Every queued file has been tried.
    void allDone(int finished, int failed);

private:
    void StartNext();
    void OnItemEnded();

    QNetworkAccessManager m_network;
    QList<SItem> m_pending;
    std::unique_ptr<CFileDownload> m_pCurrent;
    int m_nMaxRetries = CFileDownload::kDefaultMaxRetries;
    int m_nRetryDelayMs = CFileDownload::kDefaultRetryDelayMs;
    int m_nProgressIntervalMs = CFileDownload::kDefaultProgressIntervalMs;
    bool m_bStartQueued = false;
    int m_nDone = 0;
    int m_nFinished = 0;
    int m_nFailed = 0;
};
