#include "CDownloadQueue.h"

#include <QMetaObject>

CDownloadQueue::CDownloadQueue(QObject* parent) : QObject(parent) {}

CDownloadQueue::~CDownloadQueue()
{
    m_pending.clear();
    if (m_pCurrent) {
        disconnect(m_pCurrent.get(), nullptr, this, nullptr);
        m_pCurrent->Cancel();
    }
}

bool CDownloadQueue::Add(const SItem& item)
{
    // A header that could carry a line break into the request is never sent.
    for (const auto& [name, value] : item.headers)
        if (!CFileDownload::IsHeaderAllowed(name, value))
            return false;
    if (!m_pCurrent && m_pending.isEmpty()) {
        // A new run: numbering starts again.
        m_nDone = 0;
        m_nFinished = 0;
        m_nFailed = 0;
    }
    m_pending.append(item);
    if (!m_pCurrent && !m_bStartQueued) {
        // Files added in the same turn of the event loop count as one run.
        m_bStartQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bStartQueued = false;
                if (!m_pCurrent && !m_pending.isEmpty())
                    StartNext();
            },
            Qt::QueuedConnection);
    }
    return true;
}

void CDownloadQueue::CancelAll()
{
    m_pending.clear();
    if (m_pCurrent) {
        CFileDownload* current = m_pCurrent.release();
        disconnect(current, nullptr, this, nullptr);
        current->Cancel();
        // It may be the sender of the signal that led here.
        current->deleteLater();
    }
}

void CDownloadQueue::StartNext()
{
    if (m_pending.isEmpty()) {
        emit allDone(m_nFinished, m_nFailed);
        return;
    }
    const SItem item = m_pending.takeFirst();
    m_pCurrent = std::make_unique<CFileDownload>(&m_network);
    CFileDownload* download = m_pCurrent.get();
    download->SetMaxRetries(m_nMaxRetries);
    download->SetRetryDelayMs(m_nRetryDelayMs);
    download->SetProgressIntervalMs(m_nProgressIntervalMs);
    const int number = CurrentNumber();
    connect(download, &CFileDownload::progress, this, &CDownloadQueue::itemProgress);
    connect(download, &CFileDownload::finished, this, [this, number](const QString& path) {
        ++m_nFinished;
        emit itemFinished(number, path);
        OnItemEnded();
    });
    connect(download, &CFileDownload::failed, this, [this, number](const QString& reason) {
        ++m_nFailed;
        emit itemFailed(number, reason);
        OnItemEnded();
    });
    emit itemStarted(number, Count(), CFileDownload::SafeFileName(item.serverName));
    for (const auto& [name, value] : item.headers)
        download->AddHeader(name, value);
    download->Start(item.url, item.folder, item.serverName);
}

void CDownloadQueue::OnItemEnded()
{
    // The download that signalled is still on the stack: let it go on the next turn.
    if (m_pCurrent) {
        disconnect(m_pCurrent.get(), nullptr, this, nullptr);
        m_pCurrent.release()->deleteLater();
    }
    ++m_nDone;
    StartNext();
}
