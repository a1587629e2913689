#pragma once

#include "net/CFrameCodec.h"
#include "net/CTcpSocketEx.h"
#include "net/CTrustedCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <deque>

// The file of one transfer as the chat window's item knows it.
struct STransferItem
{
    QString fileName;  // as shown; a download may change it to a free "(n)" name
    QString localPath; // the file read (upload) or written (download)
    QString size;      // decimal byte count, as the server sent it
    QString fileKey;   // may change when a download is resumed
    QString sender;
    QString receiver;
    QString roomKey;
    QString number; // the room's message number of the file
    QString time;   // milliseconds since 1970, as sent
};

// How a transfer's connection is made: as the main connection is.
struct STransferConnection
{
    bool useSsl = false;
    COM_SOCKET::Framing framing = COM_SOCKET::Framing::LengthPrefixed;
    // The certificate the main connection accepted. A file connection under TLS takes
    // exactly this one and no other (offers name a bare address, so no name can be
    // checked); null under TLS refuses every certificate.
    QSslCertificate pinned;
    // Upload chunks sent before the server's go-ahead for the first of them: the server
    // takes a connection's chunks in order and answers each, so chunks on the way keep
    // both ends busy instead of taking turns (24 of them, 1.4 MiB, measured best over
    // loopback; 4 gave half the speed, 48 less again). 1 waits for every answer.
    int uploadChunksInFlight = 24;
    // Download requests made before the data of the first of them has come, while the
    // file is far enough from its end that every piece asked for is a full one. The
    // reference server lets 64 wait for a file still arriving.
    int downloadPiecesAhead = 24;
};

// Intervals of a transfer; tests shrink them.
struct STransferTimings
{
    int resumeIntervalMs = 3000;  // MFILEWANT while a dropped transfer waits
    int maxResumeRequests = 22;   // ... at most this many per drop
    int idleTimeoutMs = 10000;    // no frame for this long counts as a drop
    int progressIntervalMs = 500; // progress reaches the window at most this often
    int speedIntervalMs = 1000;   // the speed text is measured over this
};

// One file moving between this program and the server on a connection of its own:
// an upload of a file the user sent, or the download of a file offered to him.
//
// Everything happens on the thread that owns the object, driven by the connection's
// notifications: a chunk is answered the moment its frame arrives, nothing polls.
// The window hears of it only through the signals.
//
// A drop (connection lost, 10 s without a frame, a download that ended short) waits
// for the server: resumeWanted is emitted every resumeIntervalMs, at most
// maxResumeRequests times, and the owner restarts the transfer when the server says
// go (StartUpload / StartDownload again). An upload resumes from the last chunk the
// server confirmed, a download from the size of the partly written file. A transfer is
// never reported done before all its bytes are there.
class CFileTrancProgress : public QObject
{
    Q_OBJECT
public:
    enum class EDirection
    {
        Upload,
        Download,
    };
    enum class EState
    {
        Idle,          // made, nothing sent yet
        Connecting,    // connection (and TLS) being made
        Transferring,  // chunks moving
        WaitingResume, // dropped: asking the server to go on
        Done,          // every byte there, MFILEFINISH asked for
        Cancelled,     // by the user
        Expired,       // the server no longer has the file
        Failed,        // cannot go on (the file cannot be read or written, the size is wrong)
    };

    CFileTrancProgress(const STransferItem& item, const QString& host, quint16 port,
                       COM_SOCKET::CTrustedCertificates& trusted, const STransferConnection& connection,
                       const STransferTimings& timings = {}, QObject* parent = nullptr);
    ~CFileTrancProgress() override;

    // Starts (or restarts after a drop) on a new connection. Stops the resume requests
    // and starts their count again. A transfer that is done, cancelled or expired stays so.
    void StartUpload();
    void StartDownload();
    // A resumed download under a new key from the server.
    void SetFileKey(const QString& fileKey) { m_item.fileKey = fileKey; }
    // The server refused to resume: stop asking.
    void StopResumeRequests();
    // The user's cancel: the connection closes, the partial download is kept.
    void Cancel();

    EDirection Direction() const { return m_eDirection; }
    EState State() const { return m_eState; }
    // Connecting, transferring or waiting to resume.
    bool IsActive() const;
    const STransferItem& Item() const { return m_item; }
    qint64 Offset() const { return m_nOffset; }
    qint64 Total() const { return m_nTotal; }
    // 0 to 10000.
    int PercentX100() const { return m_nPercentX100; }
    // "37.25%", "100.00%", or the expired text.
    QString StatusText() const { return m_strStatus; }
    // "%dkb" per second of the last measurement.
    QString SpeedText() const { return m_strSpeed; }
    // Why a Failed transfer stopped, for the log and the window.
    QString FailureText() const { return m_strFailure; }
    // Counts every session of the process.
    int SessionNumber() const { return m_nSessionNumber; }
    int ResumeRequests() const { return m_nResumeRequests; }
    // The resume requests are still being sent (a drop, and the limit not reached).
    bool ResumeRequestsRunning() const { return m_resumeTimer.isActive(); }
    // The percent itself, 0 to 100.
    double Percent() const { return m_dPercent; }
    COM_SOCKET::CTcpSocketEx* Connection() const { return m_pConnection; }
    // The text the expired state shows (the language's FILE_EXPIRED).
    void SetExpiredText(const QString& text) { m_strExpiredText = text; }

signals:
    // Percent, status or speed changed; at most every progressIntervalMs, and always
    // when the transfer ends.
    void progress();
    // The first frame was handled after a start.
    void started();
    // Done, cancelled, expired or failed.
    void ended();
    // The server no longer has the file.
    void expired();
    // The owner sends these over the main connection.
    void finishToSend(const QString& fileKey);
    void resumeWanted(const QString& roomKey, const QString& number, quint64 time);

private:
    void Start(EDirection direction);
    bool PrepareUpload();
    bool PrepareDownload();
    void Connect();
    void Begin();
    void OnItemsQueued();
    void HandleFrame(const QByteArray& payload);
    void OnGoAhead();
    void OnDownloadFrame(const QByteArray& payload);
    // Sends the chunk at m_nSentOffset; false when the transfer stopped on the way.
    bool SendNextChunk();
    // Keeps up to uploadChunksInFlight chunks on the way.
    void FillWindow();
    // Asks for the next pieces: at the offset reached when nothing is asked for, and
    // ahead of it while that cannot go wrong.
    void RequestPieces();
    bool SendFrame(const QByteArray& frame);
    void OnWritable();
    void CompleteUpload();
    void CompleteDownload();
    void Complete();
    void Expire();
    void Fail(const QString& why);
    void Drop(const QString& why);
    void OnResumeTick();
    void OnIdleTimeout();
    void Stop();
    void CloseConnection();
    void UpdatePercent();
    void CountMoved(qint64 bytes);
    // At most every progressIntervalMs; the end reports on its own.
    void ReportProgress();
    QString PartPath() const { return m_item.localPath + QStringLiteral(".part"); }

    STransferItem m_item;
    QString m_strHost;
    quint16 m_nPort = 0;
    COM_SOCKET::CTrustedCertificates& m_trusted;
    STransferConnection m_connection;
    STransferTimings m_timings;
    EDirection m_eDirection = EDirection::Upload;
    EState m_eState = EState::Idle;
    // Upload: the bytes the server confirmed. Download: the bytes in the partial file.
    qint64 m_nOffset = 0;
    qint64 m_nTotal = 0;
    double m_dPercent = 0;
    int m_nPercentX100 = 0;
    QString m_strStatus;
    QString m_strSpeed;
    QString m_strFailure;
    QString m_strExpiredText;
    int m_nSessionNumber = 0;
    int m_nResumeRequests = 0;
    QPointer<COM_SOCKET::CTcpSocketEx> m_pConnection;
    QFile m_file;
    QTimer m_resumeTimer;
    QTimer m_idleTimer;
    QElapsedTimer m_progressClock;
    QElapsedTimer m_speedClock;
    qint64 m_nSpeedBytes = 0;
    bool m_bStartedSignalled = false; // `started` went out for this start
    bool m_bDownloadedBefore = false; // a later download start resumes the partial file
    // Upload: the sizes of the chunks sent and not yet confirmed, oldest first, and
    // where the next one starts. m_nOffset is what the server confirmed.
    std::deque<qint64> m_inFlight;
    qint64 m_nSentOffset = 0;
    // Download: the offsets of the requests not yet answered, oldest first.
    std::deque<qint64> m_requested;
    // A frame the connection could not take yet; sent as is when it is writable.
    QByteArray m_heldFrame;
    bool m_bHeld = false;
};
