#include "CFileTrancProgress.h"

#include "net/CTcpSocketEx.h"

// Placeholder bodies until the session lands; every call is a no-op.
CFileTrancProgress::CFileTrancProgress(const STransferItem& item, const QString&, quint16,
                                       COM_SOCKET::CTrustedCertificates&, const STransferConnection&,
                                       const STransferTimings&, QObject* parent)
    : QObject(parent), m_item(item)
{}

CFileTrancProgress::~CFileTrancProgress() = default;

void CFileTrancProgress::StartUpload()
{
    m_eDirection = EDirection::Upload;
}

void CFileTrancProgress::StartDownload()
{
    m_eDirection = EDirection::Download;
}

void CFileTrancProgress::StopResumeRequests() {}

void CFileTrancProgress::Cancel()
{
    m_eState = EState::Cancelled;
}

bool CFileTrancProgress::IsActive() const
{
    return m_eState == EState::Connecting || m_eState == EState::Transferring ||
           m_eState == EState::WaitingResume;
}
