#include "CFileTrancProgress.h"

#include "net/CFileStreamFrames.h"
#include "net/CTcpSocketEx.h"
#include "resources/DiagLog.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <limits>

using COM_SOCKET::CFileStreamFrames;
using COM_SOCKET::CTcpSocketEx;

namespace {

std::atomic<int> g_nSessions{0};

// The first frame of a file connection inside TLS, so the server knows what comes.
constexpr const char* kFileStartFrame = "FILESTART....";
// Enough for every name a user keeps beside one download.
constexpr int kMaxNameNumber = 9999;

// Hundredths of a percent, rounded down, so nothing shows "100.00%" before the last
// byte is there; an empty file is complete from the start.
int PercentX100Of(qint64 done, qint64 total)
{
    if (total <= 0 || done >= total)
        return 10000;
    if (done <= 0)
        return 0;
    if (done <= std::numeric_limits<qint64>::max() / 10000)
        return int(done * 10000 / total);
    return int(qMin<qint64>(9999, done / (total / 10000)));
}

bool ReadSize(const QString& text, qint64& size)
{
    bool ok = false;
    size = text.trimmed().toLongLong(&ok);
    return ok && size >= 0;
}

// A received file is data, never a program.
void DropExecuteBits(QFile& file)
{
    const QFileDevice::Permissions permissions = file.permissions();
    const QFileDevice::Permissions plain = permissions & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                                           QFileDevice::ExeGroup | QFileDevice::ExeOther);
    if (plain != permissions)
        file.setPermissions(plain);
}

// path itself when nothing is there, else "name(n).ext" beside it; empty when all taken.
QString FreePath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The number goes before the extension, so the file still opens with its program.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n <= kMaxNameNumber; ++n) {
        const QString candidate = info.dir().filePath(QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(ext));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

} // namespace

CFileTrancProgress::CFileTrancProgress(const STransferItem& item, const QString& host, quint16 port,
                                       COM_SOCKET::CTrustedCertificates& trusted,
                                       const STransferConnection& connection, const STransferTimings& timings,
                                       QObject* parent)
    : QObject(parent), m_item(item), m_strHost(host), m_nPort(port), m_trusted(trusted),
      m_connection(connection), m_timings(timings), m_nSessionNumber(++g_nSessions)
{
    m_resumeTimer.setInterval(qMax(0, m_timings.resumeIntervalMs));
    connect(&m_resumeTimer, &QTimer::timeout, this, &CFileTrancProgress::OnResumeTick);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(qMax(0, m_timings.idleTimeoutMs));
    connect(&m_idleTimer, &QTimer::timeout, this, &CFileTrancProgress::OnIdleTimeout);
}

CFileTrancProgress::~CFileTrancProgress()
{
    Stop();
}

bool CFileTrancProgress::IsActive() const
{
    return m_eState == EState::Connecting || m_eState == EState::Transferring ||
           m_eState == EState::WaitingResume;
}

void CFileTrancProgress::StartUpload()
{
    Start(EDirection::Upload);
}

void CFileTrancProgress::StartDownload()
{
    Start(EDirection::Download);
}

void CFileTrancProgress::Start(EDirection direction)
{
    // A late go-ahead from the server must not move a finished file again, nor bring
    // back a transfer the user cancelled or the server no longer has.
    if (m_eState == EState::Done || m_eState == EState::Cancelled || m_eState == EState::Expired) {
        DiagDetail(
            QStringLiteral("CFileTrancProgress: transfer %1 has ended, start ignored").arg(m_nSessionNumber));
        return;
    }
    Stop();
    m_nResumeRequests = 0;
    m_eDirection = direction;
    m_strFailure.clear();
    m_bStartedSignalled = false;
    if (!ReadSize(m_item.size, m_nTotal)) {
        Fail(tr("The size \"%1\" of \"%2\" is not a byte count.").arg(m_item.size, m_item.fileName));
        return;
    }
    if (!(direction == EDirection::Upload ? PrepareUpload() : PrepareDownload()))
        return;
    UpdatePercent();
    m_nSpeedBytes = 0;
    m_speedClock.start();
    m_progressClock.start();
    Connect();
}

bool CFileTrancProgress::PrepareUpload()
{
    if (!CFileStreamFrames::UploadChunk(m_item.fileKey, 0, {})) {
        Fail(tr("The file key \"%1\" cannot be sent.").arg(m_item.fileKey));
        return false;
    }
    m_file.setFileName(m_item.localPath);
    // Read only: a file that is gone must not come back empty.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        Fail(tr("\"%1\" cannot be read: %2")
                 .arg(QDir::toNativeSeparators(m_item.localPath), m_file.errorString()));
        return false;
    }
    if (m_file.size() != m_nTotal) {
        Fail(tr("\"%1\" has changed: it holds %2 bytes, %3 were offered.")
                 .arg(QDir::toNativeSeparators(m_item.localPath))
                 .arg(m_file.size())
                 .arg(m_nTotal));
        return false;
    }
    m_nOffset = qBound<qint64>(0, m_nOffset, m_nTotal);
    return true;
}

bool CFileTrancProgress::PrepareDownload()
{
    // The first start writes a new partial file; later ones go on with what it holds.
    const bool fresh = !m_bDownloadedBefore;
    m_bDownloadedBefore = true;
    m_file.setFileName(PartPath());
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Unbuffered | (fresh ? QIODevice::Truncate : QIODevice::Append);
    if (!m_file.open(mode)) {
        Fail(tr("\"%1\" cannot be written: %2")
                 .arg(QDir::toNativeSeparators(PartPath()), m_file.errorString()));
        return false;
    }
    DropExecuteBits(m_file);
    m_nOffset = m_file.size();
    if (m_nOffset > m_nTotal) {
        Fail(tr("\"%1\" is larger than the file offered (%2 bytes).")
                 .arg(QDir::toNativeSeparators(PartPath()))
                 .arg(m_nTotal));
        return false;
    }
    return true;
}

void CFileTrancProgress::Connect()
{
    m_eState = EState::Connecting;
    CTcpSocketEx* connection = new CTcpSocketEx(m_trusted, m_connection.useSsl, this);
    // Every frame is handled inside OnItemsQueued and none is kept: no copies needed.
    connection->SetLendFrames(true);
    m_pConnection = connection;
    connection->SetFraming(m_connection.framing);
    if (m_connection.useSsl) {
        connection->SetStartFrame(QString::fromLatin1(kFileStartFrame));
        // Offers name a bare address: the only certificate that proves the server is
        // the one the main connection accepted.
        connection->SetPinnedCertificate(m_connection.pinned);
    }
    connect(connection, &CTcpSocketEx::connected, this, [this, connection] {
        if (connection != m_pConnection)
            return;
        m_idleTimer.start();
        if (!m_connection.useSsl)
            Begin();
    });
    connect(connection, &CTcpSocketEx::secureReady, this, [this, connection] {
        if (connection == m_pConnection)
            Begin();
    });
    connect(connection, &CTcpSocketEx::itemsQueued, this, &CFileTrancProgress::OnItemsQueued);
    connect(connection, &CTcpSocketEx::writable, this, &CFileTrancProgress::OnWritable);
    connect(connection, &CTcpSocketEx::closed, this, [this, connection] {
        if (connection == m_pConnection)
            Drop(QStringLiteral("connection closed"));
    });
    connect(connection, &CTcpSocketEx::connectFailed, this, [this, connection] {
        if (connection == m_pConnection)
            Drop(QStringLiteral("connect failed"));
    });
    if (connection->ConnectTo(m_strHost, m_nPort, COM_SOCKET::PayloadMode::Raw) < 0) {
        Fail(tr("The file server address \"%1:%2\" cannot be used.").arg(m_strHost).arg(m_nPort));
        return;
    }
    m_idleTimer.start();
}

void CFileTrancProgress::Begin()
{
    if (m_eState != EState::Connecting)
        return;
    m_eState = EState::Transferring;
    if (m_eDirection == EDirection::Upload) {
        // From what the server confirmed: a chunk lost with a dropped connection goes again.
        m_inFlight.clear();
        m_nSentOffset = m_nOffset;
        if (m_nTotal == 0)
            SendNextChunk(); // an empty file is one chunk without data
        else
            FillWindow();
        return;
    }
    m_requested.clear();
    RequestPieces();
}

void CFileTrancProgress::RequestPieces()
{
    const auto ask = [this](qint64 offset) {
        m_requested.push_back(offset);
        return SendFrame(CFileStreamFrames::DownloadRequest(m_item.fileKey, quint64(offset)));
    };
    if (m_requested.empty() && !ask(m_nOffset))
        return;
    // Pieces come in the order asked for, each from its own offset. A request ahead is
    // made only after one whose piece is surely full (it leaves more than the least a
    // server sends as a last piece), so the pieces join without a gap.
    const qint64 full = CFileStreamFrames::kMaxChunkBytes;
    while (m_eState == EState::Transferring && !m_bHeld && m_requested.front() == m_nOffset &&
           m_requested.size() < size_t(qMax(1, m_connection.downloadPiecesAhead)) &&
           m_nTotal - m_requested.back() >= full + CFileStreamFrames::kMinDownloadPieceBytes)
        if (!ask(m_requested.back() + full))
            return;
}

void CFileTrancProgress::OnItemsQueued()
{
    CTcpSocketEx* connection = m_pConnection;
    if (!connection)
        return;
    m_idleTimer.start();
    // The owner may end or delete the session in a slot of any signal sent from here.
    const QPointer<CFileTrancProgress> self(this);
    while (self && m_pConnection == connection && connection->GetCount() > 0) {
        const COM_SOCKET::SData entry = connection->TakeFirst();
        if (!m_bStartedSignalled) {
            m_bStartedSignalled = true;
            emit started();
            if (!self || m_pConnection != connection)
                return;
        }
        HandleFrame(entry.binary);
    }
}

void CFileTrancProgress::HandleFrame(const QByteArray& payload)
{
    if (m_eState != EState::Transferring)
        return;
    const CFileStreamFrames::SServerFrame frame = CFileStreamFrames::ParseServerFrame(payload);
    switch (frame.kind) {
    case CFileStreamFrames::EServerFrame::GoAhead:
        if (m_eDirection == EDirection::Upload)
            return OnGoAhead();
        break;
    case CFileStreamFrames::EServerFrame::Data:
    case CFileStreamFrames::EServerFrame::DownloadDone:
        if (m_eDirection == EDirection::Download)
            return OnDownloadFrame(payload);
        break;
    case CFileStreamFrames::EServerFrame::Expired:
        return Expire();
    case CFileStreamFrames::EServerFrame::Ended:
        return Drop(QStringLiteral("the server ended the stream (%1)").arg(frame.code));
    case CFileStreamFrames::EServerFrame::Malformed:
        return Drop(QStringLiteral("the server ended the stream"));
    case CFileStreamFrames::EServerFrame::Unknown:
        break;
    }
    DiagDetail(QStringLiteral("CFileTrancProgress: frame of %1 bytes ignored").arg(payload.size()));
}

void CFileTrancProgress::OnGoAhead()
{
    // A go-ahead confirms the oldest chunk on the way; one that has not gone out yet
    // (held back by the connection) cannot be.
    if (m_inFlight.size() <= (m_bHeld ? 1u : 0u)) {
        DiagDetail(QStringLiteral("CFileTrancProgress: go-ahead with no chunk in flight ignored"));
        return;
    }
    const qint64 confirmed = m_inFlight.front();
    m_inFlight.pop_front();
    m_nOffset += confirmed;
    CountMoved(confirmed);
    UpdatePercent();
    if (m_nOffset >= m_nTotal && m_inFlight.empty())
        return CompleteUpload();
    ReportProgress();
    FillWindow();
}

void CFileTrancProgress::FillWindow()
{
    while (m_eState == EState::Transferring && !m_bHeld && m_nSentOffset < m_nTotal &&
           m_inFlight.size() < size_t(qMax(1, m_connection.uploadChunksInFlight)))
        if (!SendNextChunk())
            return;
}

bool CFileTrancProgress::SendNextChunk()
{
    const qint64 want = qMin<qint64>(CFileStreamFrames::kMaxChunkBytes, m_nTotal - m_nSentOffset);
    // The chunk's header, then the file read straight in behind it.
    std::optional<QByteArray> chunk =
        CFileStreamFrames::UploadChunk(m_item.fileKey, quint64(m_nSentOffset), {});
    if (!chunk) {
        Fail(tr("The file key \"%1\" cannot be sent.").arg(m_item.fileKey));
        return false;
    }
    if (want > 0) {
        if (!m_file.seek(m_nSentOffset)) {
            Fail(tr("\"%1\" cannot be read: %2")
                     .arg(QDir::toNativeSeparators(m_item.localPath), m_file.errorString()));
            return false;
        }
        const qsizetype head = chunk->size();
        chunk->resize(head + want);
        if (m_file.read(chunk->data() + head, want) != want) {
            Fail(tr("\"%1\" could not be read to its end; it may have changed.")
                     .arg(QDir::toNativeSeparators(m_item.localPath)));
            return false;
        }
    }
    m_inFlight.push_back(want);
    const qint64 at = m_nSentOffset;
    m_nSentOffset += want;
    if (!SendFrame(*chunk))
        return false;
    if (DiagDetailsOn())
        DiagDetail(QStringLiteral("FileSend : %1 bytes at %2").arg(want).arg(at));
    return true;
}

void CFileTrancProgress::OnDownloadFrame(const QByteArray& payload)
{
    // The request this frame answers. One made ahead of a piece that came shorter than
    // a full one asks for data already here or past a gap: its answer is let go, and
    // the next request starts where the file has got to.
    const qint64 asked = m_requested.empty() ? m_nOffset : m_requested.front();
    if (!m_requested.empty())
        m_requested.pop_front();
    if (asked != m_nOffset) {
        DiagDetail(QStringLiteral("CFileTrancProgress: piece for %1 let go at %2").arg(asked).arg(m_nOffset));
        if (m_requested.empty())
            RequestPieces();
        return;
    }
    const qsizetype size = payload.size();
    // The size is known, so a last piece of 1 to 5 bytes is still data: only a frame
    // with no data at all, or one that comes once every byte is there, is the end.
    if (size > CFileStreamFrames::kBodyAt && m_nOffset < m_nTotal) {
        const QByteArrayView data = QByteArrayView(payload).sliced(CFileStreamFrames::kBodyAt);
        if (data.size() > m_nTotal - m_nOffset) {
            Fail(tr("The server sent more than the %1 bytes of \"%2\".").arg(m_nTotal).arg(m_item.fileName));
            return;
        }
        if (m_file.write(data.data(), data.size()) != data.size()) {
            Fail(tr("\"%1\" cannot be written: %2")
                     .arg(QDir::toNativeSeparators(PartPath()), m_file.errorString()));
            return;
        }
        m_nOffset += data.size();
        CountMoved(data.size());
        UpdatePercent();
        if (DiagDetailsOn())
            DiagDetail(QStringLiteral("FileSend : %1  ............").arg(m_nOffset));
        RequestPieces();
        if (m_eState == EState::Transferring)
            ReportProgress();
        return;
    }
    if (size > CFileStreamFrames::kDownloadEndMaxBytes) {
        Fail(tr("The server sent more than the %1 bytes of \"%2\".").arg(m_nTotal).arg(m_item.fileName));
        return;
    }
    if (m_nOffset < m_nTotal) {
        // Never taken as complete: what is missing comes after a resume.
        Drop(QStringLiteral("the download ended at %1 of %2 bytes").arg(m_nOffset).arg(m_nTotal));
        return;
    }
    CompleteDownload();
}

bool CFileTrancProgress::SendFrame(const QByteArray& frame)
{
    const int result = m_pConnection ? m_pConnection->SendRaw(frame) : CTcpSocketEx::kConnectionLost;
    if (result == CTcpSocketEx::kWouldBlock) {
        // Sent as it is once the connection has written its backlog; nothing is lost
        // and nothing spins.
        m_heldFrame = frame;
        m_bHeld = true;
        return true;
    }
    if (result < 0) {
        Drop(QStringLiteral("send failed (%1)").arg(result));
        return false;
    }
    return true;
}

void CFileTrancProgress::OnWritable()
{
    if (!m_bHeld || m_eState != EState::Transferring)
        return;
    m_bHeld = false;
    if (!SendFrame(std::exchange(m_heldFrame, {})))
        return;
    if (m_eDirection == EDirection::Upload)
        FillWindow();
    else
        RequestPieces();
}

void CFileTrancProgress::CompleteUpload()
{
    Stop();
    Complete();
}

void CFileTrancProgress::CompleteDownload()
{
    Stop();
    // The name chosen at the start may have been taken meanwhile; never write over it.
    const QString target = FreePath(m_item.localPath);
    if (target.isEmpty() || !QFile::rename(PartPath(), target)) {
        Fail(tr("\"%1\" could not be renamed to \"%2\".")
                 .arg(QDir::toNativeSeparators(PartPath()), QDir::toNativeSeparators(target)));
        return;
    }
    m_item.localPath = target;
    m_item.fileName = QFileInfo(target).fileName();
    Complete();
}

void CFileTrancProgress::Complete()
{
    m_eState = EState::Done;
    m_nOffset = m_nTotal;
    m_dPercent = 100.0;
    m_nPercentX100 = 10000;
    m_strStatus = QStringLiteral("100.00%");
    const QPointer<CFileTrancProgress> self(this);
    emit finishToSend(m_item.fileKey);
    if (self)
        emit progress();
    if (self)
        emit ended();
}

void CFileTrancProgress::Expire()
{
    Stop();
    m_eState = EState::Expired;
    m_strStatus = m_strExpiredText;
    // 1 %, the value the window has always shown for an expired file.
    m_nPercentX100 = 100;
    m_dPercent = 1.0;
    DiagLog(QStringLiteral("CFileTrancProgress: transfer %1: the file has expired on the server")
                .arg(m_nSessionNumber));
    const QPointer<CFileTrancProgress> self(this);
    emit expired();
    if (self)
        emit progress();
    if (self)
        emit ended();
}

void CFileTrancProgress::Fail(const QString& why)
{
    Stop();
    m_eState = EState::Failed;
    m_strFailure = why;
    // The reason names the user's files: only in the details.
    DiagLog(QStringLiteral("CFileTrancProgress: transfer %1 failed").arg(m_nSessionNumber));
    DiagDetail(why);
    emit ended();
}

void CFileTrancProgress::Drop(const QString& why)
{
    if (m_eState != EState::Connecting && m_eState != EState::Transferring)
        return;
    Stop();
    m_eState = EState::WaitingResume;
    DiagLog(QStringLiteral("CFileTrancProgress::OnClose......................."));
    DiagDetail(QStringLiteral("CFileTrancProgress: transfer %1: %2").arg(m_nSessionNumber).arg(why));
    if (m_nResumeRequests < m_timings.maxResumeRequests)
        m_resumeTimer.start();
}

void CFileTrancProgress::OnResumeTick()
{
    if (m_eState != EState::WaitingResume || m_nResumeRequests >= m_timings.maxResumeRequests) {
        m_resumeTimer.stop();
        return;
    }
    ++m_nResumeRequests;
    if (m_nResumeRequests >= m_timings.maxResumeRequests)
        m_resumeTimer.stop();
    emit resumeWanted(m_item.roomKey, m_item.number, m_item.time.toULongLong());
}

void CFileTrancProgress::StopResumeRequests()
{
    m_resumeTimer.stop();
}

void CFileTrancProgress::OnIdleTimeout()
{
    if (m_eState != EState::Connecting && m_eState != EState::Transferring)
        return;
    DiagLog(QStringLiteral("...........................TimeOut..................................."));
    Drop(QStringLiteral("no frame for %1 ms").arg(m_timings.idleTimeoutMs));
}

void CFileTrancProgress::Cancel()
{
    if (m_eState == EState::Done || m_eState == EState::Cancelled || m_eState == EState::Expired ||
        m_eState == EState::Failed)
        return;
    // The partial download stays: the user may want what arrived.
    Stop();
    m_eState = EState::Cancelled;
    emit ended();
}

void CFileTrancProgress::Stop()
{
    m_idleTimer.stop();
    m_resumeTimer.stop();
    CloseConnection();
    m_file.close();
    m_inFlight.clear();
    m_nSentOffset = m_nOffset;
    m_requested.clear();
    m_bHeld = false;
    m_heldFrame.clear();
}

void CFileTrancProgress::CloseConnection()
{
    CTcpSocketEx* connection = m_pConnection;
    if (!connection)
        return;
    m_pConnection = nullptr;
    connection->disconnect(this);
    connection->Close();
    // It may be delivering the notification that brought us here.
    connection->deleteLater();
}

void CFileTrancProgress::UpdatePercent()
{
    m_nPercentX100 = PercentX100Of(m_nOffset, m_nTotal);
    m_dPercent = m_nTotal > 0 ? double(m_nOffset) * 100.0 / double(m_nTotal) : 100.0;
    m_strStatus = QString::asprintf("%2.2f%%", m_nPercentX100 / 100.0);
}

void CFileTrancProgress::CountMoved(qint64 bytes)
{
    m_nSpeedBytes += bytes;
    if (m_speedClock.isValid() && m_speedClock.elapsed() < m_timings.speedIntervalMs)
        return;
    m_strSpeed =
        QString::asprintf("%dkb", int(qMin<qint64>(m_nSpeedBytes / 1024, std::numeric_limits<int>::max())));
    m_nSpeedBytes = 0;
    m_speedClock.start();
}

void CFileTrancProgress::ReportProgress()
{
    if (m_progressClock.isValid() && m_progressClock.elapsed() < m_timings.progressIntervalMs)
        return;
    m_progressClock.start();
    emit progress();
}
