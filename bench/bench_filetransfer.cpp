// A file from one client to another through the reference server over loopback, as
// the chat windows send it: the sender uploads it chunk by chunk, the server offers it,
// the receiver downloads it. The server runs as its own process (as it would on a
// machine of its own); both clients share this process and its event loop.
//
// Reports MB/s of the whole hand-over (upload then download), of each half, raw TCP
// over loopback measured by iperf3 in the same run, the ratio of the two, and the
// resident memory of this process while the file moves compared with before.
//
// Usage: bench_filetransfer [--size-mb=N] [benchmark flags]   (default 1024 MiB)
#include "app/CMainData.h"
#include "app/CMessageRouter.h"
#include "net/CTcpSocketEx.h"
#include "protocol/CXmlWork.h"
#include "protocol/SFileRecords.h"
#include "transfer/CFileTrancProgress.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

qint64 g_nBytes = 1024LL * 1024 * 1024;
// --one-after-the-other: the download starts when the upload has ended (for comparison).
bool g_bOneAfterTheOther = false;
// --window=N: upload chunks on the way and download pieces asked for ahead (the
// program's own default when not given).
int g_nWindow = 0;

STransferConnection Connection()
{
    STransferConnection connection;
    if (g_nWindow > 0) {
        connection.uploadChunksInFlight = g_nWindow;
        connection.downloadPiecesAhead = g_nWindow;
    }
    return connection;
}

// Runs the event loop until done holds, sleeping in it between events (a loop that
// spins would take a core from the server and inflate the figures).
bool Pump(const std::function<bool()>& done, int boundMs = 600000)
{
    QDeadlineTimer deadline(boundMs);
    QTimer tick; // wakes the loop to look at done() and the deadline
    tick.start(10);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Resident memory of this process in bytes.
qint64 Rss()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(status.readAll());
    const QRegularExpression re(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return re.match(text).captured(1).toLongLong() * 1024;
}

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct SClient
{
    COM_SOCKET::CTrustedCertificates trusted;
    std::unique_ptr<COM_SOCKET::CTcpSocketEx> socket;
    CMainData data;
    std::unique_ptr<COM_TXT::CXmlWork> work;
    QStringList unread;

    SClient() : work(std::make_unique<COM_TXT::CXmlWork>(&data)) { NewSocket(); }
    // A fresh connection whose messages collect in unread.
    void NewSocket()
    {
        socket = std::make_unique<COM_SOCKET::CTcpSocketEx>(trusted, false);
        QObject::connect(socket.get(), &COM_SOCKET::CTcpSocketEx::itemsQueued, [this] {
            while (socket->GetCount() > 0)
                unread << socket->TakeFirst().strText;
        });
    }
    // The first unread message holding needle, taken out; empty when none came.
    QString Take(const QString& needle)
    {
        QString found;
        Pump([&] {
            for (qsizetype i = 0; i < unread.size(); ++i)
                if (unread[i].contains(needle)) {
                    found = unread.takeAt(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    bool Login(quint16 port, const QString& id)
    {
        socket->ConnectTo(QStringLiteral("127.0.0.1"), port, COM_SOCKET::PayloadMode::Message);
        if (!Pump([&] { return socket->IsConnected(); }, 10000))
            return false;
        socket->SendText(work->MakeLogin(id, QStringLiteral("orbelin") + id, {}, {}, {}));
        const QString answer = Take(QStringLiteral("<LOGIN"));
        if (answer.isEmpty())
            return false;
        COM_TXT::SParsedMessage login = work->Parse(answer);
        CMessageRouter(data).Apply(login);
        return !data.m_session.OwnKey().isEmpty();
    }
    COM_TXT::SFileItem FileRecord(const QString& operation)
    {
        const COM_TXT::SParsedMessage parsed = work->Parse(Take(QStringLiteral("<") + operation));
        const auto* item = parsed.As<COM_TXT::SFileItem>();
        return item ? *item : COM_TXT::SFileItem();
    }
};

STransferItem ToTransfer(const COM_TXT::SFileItem& record, const QString& localPath)
{
    STransferItem item;
    item.fileName = record.NAME;
    item.localPath = localPath;
    item.size = record.SIZE;
    item.fileKey = record.FILEKEY;
    item.sender = record.SENDER;
    item.roomKey = record.ROOMKEY;
    item.number = record.NUMBER;
    item.time = record.TIME;
    return item;
}

bool Ended(const CFileTrancProgress& transfer)
{
    const auto s = transfer.State();
    return s == CFileTrancProgress::EState::Done || s == CFileTrancProgress::EState::Failed ||
           s == CFileTrancProgress::EState::Expired || s == CFileTrancProgress::EState::Cancelled;
}

// Runs the upload and the download at once, as the server offers the file while it
// arrives, until both end; when each ended (seconds from the start) and the peak
// resident memory seen on the way.
bool RunBoth(CFileTrancProgress& upload, CFileTrancProgress& download, double* uploadSeconds,
             double* downloadSeconds, qint64* peakRss)
{
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { *peakRss = qMax(*peakRss, Rss()); });
    sampler.start(20);
    QElapsedTimer clock;
    clock.start();
    const auto note = [&](const CFileTrancProgress& transfer, double* seconds) {
        if (*seconds == 0 && Ended(transfer))
            *seconds = clock.nsecsElapsed() / 1e9;
    };
    QObject::connect(&upload, &CFileTrancProgress::ended, [&] { note(upload, uploadSeconds); });
    QObject::connect(&download, &CFileTrancProgress::ended, [&] { note(download, downloadSeconds); });
    upload.StartUpload();
    if (g_bOneAfterTheOther)
        Pump([&] { return Ended(upload); });
    download.StartDownload();
    const bool ended = Pump([&] {
        note(upload, uploadSeconds);
        note(download, downloadSeconds);
        return Ended(upload) && Ended(download);
    });
    *peakRss = qMax(*peakRss, Rss());
    return ended && upload.State() == CFileTrancProgress::EState::Done &&
           download.State() == CFileTrancProgress::EState::Done;
}

// Raw TCP over loopback: iperf3 moving the same number of bytes. 0 when it cannot run.
double IperfMegabytesPerSecond()
{
    const QString port = QString::number(FreePort());
    // A server that stays for every attempt (a one-off server ends with a client that
    // failed half way, and every later attempt would find nobody), asked to go once the
    // figure is in; the client starts when it says it listens.
    QProcess server;
    server.start(QStringLiteral("iperf3"), {QStringLiteral("-s"), QStringLiteral("-p"), port});
    if (!server.waitForStarted(5000))
        return 0;
    QByteArray said;
    while (!said.contains("listening") && server.waitForReadyRead(5000))
        said += server.readAllStandardOutput();
    QProcess client;
    for (int attempt = 0; attempt < 50; ++attempt) {
        client.start(QStringLiteral("iperf3"),
                     {QStringLiteral("-c"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port,
                      QStringLiteral("-n"), QString::number(g_nBytes), QStringLiteral("-J")});
        client.waitForFinished(120000);
        if (client.exitCode() == 0)
            break;
        QDeadlineTimer wait(100);
        while (!wait.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    const QJsonObject end =
        QJsonDocument::fromJson(client.readAllStandardOutput()).object().value("end").toObject();
    const double bits = end.value("sum_received").toObject().value("bits_per_second").toDouble();
    return bits / 8 / 1e6;
}

void BM_FileClientToClient(benchmark::State& state)
{
    QTemporaryDir work;
    const QString serverBinary =
        QCoreApplication::applicationDirPath() + QStringLiteral("/orbelintalk-devserver");
    const QString company = QStringLiteral(ORB_DATA_DIR "/company/sample.xml");
    const quint16 port = FreePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(serverBinary, {QStringLiteral("--company"), company, QStringLiteral("--db"),
                                work.filePath(QStringLiteral("server.db")), QStringLiteral("--files"),
                                work.filePath(QStringLiteral("files")), QStringLiteral("--port"),
                                QString::number(port), QStringLiteral("--tls-port"), QStringLiteral("-1"),
                                QStringLiteral("--log-level"), QStringLiteral("0")});
    if (!server.waitForStarted(5000)) {
        state.SkipWithError("the reference server did not start");
        return;
    }
    SClient arvid, brana;
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = arvid.Login(port, QStringLiteral("arvid"));
        if (!up) {
            arvid.NewSocket();
            QDeadlineTimer wait(50);
            while (!wait.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    if (!up || !brana.Login(port, QStringLiteral("brana"))) {
        state.SkipWithError("sign-in failed");
        return;
    }
    arvid.socket->SendText(arvid.work->MakeRoomCreate(QStringLiteral("b"), brana.data.m_session.OwnKey(), 1));
    const QString created = arvid.Take(QStringLiteral("<ROOMCREATE"));
    const QString room =
        QRegularExpression(QStringLiteral("ROOMKEY=\"([^\"]*)\"")).match(created).captured(1);
    if (room.isEmpty()) {
        state.SkipWithError("no room");
        return;
    }

    // The file to send, written once.
    const QString source = work.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray block(4 << 20, Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (qint64 done = 0; done < g_nBytes; done += block.size()) {
            for (char& c : block) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = char(x);
            }
            file.write(block.constData(), qMin<qint64>(block.size(), g_nBytes - done));
        }
    }
    const double iperf = IperfMegabytesPerSecond();

    double uploadSeconds = 0, downloadSeconds = 0;
    qint64 idleRss = 0, peakRss = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        arvid.socket->SendText(arvid.work->MakeMFileReq(QString::number(g_nBytes), room, QString(),
                                                        QStringLiteral("round%1.bin").arg(round), {}, {}));
        const COM_TXT::SFileItem accepted = arvid.FileRecord(QStringLiteral("MFILERES"));
        if (accepted.FILEKEY.isEmpty()) {
            state.SkipWithError("the server did not take the file");
            return;
        }
        const QString received = work.filePath(QStringLiteral("received%1.bin").arg(round));
        const COM_TXT::SFileItem offer = brana.FileRecord(QStringLiteral("MFILEREQ"));
        idleRss = Rss();
        peakRss = idleRss;
        CFileTrancProgress upload(ToTransfer(accepted, source), QStringLiteral("127.0.0.1"), port,
                                  arvid.trusted, Connection());
        CFileTrancProgress download(ToTransfer(offer, received), offer.IP, quint16(offer.PORT), brana.trusted,
                                    Connection());
        double up = 0, down = 0;
        if (!RunBoth(upload, download, &up, &down, &peakRss)) {
            state.SkipWithError(qPrintable(QStringLiteral("upload: ") + upload.FailureText() +
                                           QStringLiteral("; download: ") + download.FailureText()));
            return;
        }
        uploadSeconds += up;
        downloadSeconds += down;
        if (QFileInfo(received).size() != g_nBytes) {
            state.SkipWithError("the received file has the wrong size");
            return;
        }
        QFile::remove(received);
    }
    const double megabytes = double(g_nBytes) * round / 1e6;
    // The file is at the receiver when the download ends; the upload ends before it.
    const double total = megabytes / downloadSeconds;
    state.counters["MB/s"] = total;
    state.counters["upload_MB/s"] = megabytes / uploadSeconds;
    state.counters["iperf3_MB/s"] = iperf;
    state.counters["ratio_%"] = iperf > 0 ? 100.0 * total / iperf : 0.0;
    state.counters["rss_idle_MB"] = double(idleRss) / 1e6;
    state.counters["rss_growth_MB"] = double(peakRss - idleRss) / 1e6;
    server.terminate();
    server.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_FileClientToClient)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--size-mb=", 10) == 0)
            g_nBytes = std::atoll(argv[i] + 10) * 1024 * 1024;
        else if (std::strcmp(argv[i], "--one-after-the-other") == 0)
            g_bOneAfterTheOther = true;
        else if (std::strncmp(argv[i], "--window=", 9) == 0)
            g_nWindow = std::atoi(argv[i] + 9);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
