// How long the client takes to give up on a directory that never ends, at the limits it
// ships with, against a scripted server on 127.0.0.1 that answers every USERLIST request
// at once with the next part of a total it never reaches. Two shapes:
//   parts  one colleague a part: the part limit ends it
//   rows   1,000 colleagues a part: the row limit ends it
// Each run is a fresh session; the program prints seconds from the login to the session
// being online with the message shown, the requests the server saw and the peak
// resident memory of the process. The diagnostic log writes to stderr as in the program;
// QT_LOGGING_RULES="orbelintalk.*=false" turns it off. docs/BENCHMARKS.md keeps the figures.
//
//   bench_endless_directory parts|rows [runs [part limit]]
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "app/ISessionUi.h"
#include "net/CTrustedCertificates.h"

#include "support/ScriptedPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

class CQuietUi : public ISessionUi
{
public:
    QStringList messages;
    void ShowMessage(const QString& text, const QString&) override { messages << text; }
    void StartLoginAnimation() override {}
    void StopLoginAnimation() override {}
    void ShowLoginPane() override {}
    void ShowMainPane(bool) override {}
    void DestroyMainPane() override {}
    void SetCaption(const QString&) override {}
    void AskCertificate(const COM_SOCKET::SCertificateInfo&) override {}
    void HideForLock() override {}
    void ShowAfterUnlock() override {}
    void ShowLockDialog() override {}
    void LockPasswordChecked(bool) override {}
    void PresenceChanged(const QString&) override {}
    void ShowOwnStatus(int) override {}
    void AskSecurityCard(const QString&, CardAnswer) override {}
};

long PeakRssMiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool rows = argc > 1 && std::strcmp(argv[1], "rows") == 0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const int rowsPerPart = rows ? 1000 : 1;
    // One part's rows with a placeholder for the part number, so keys differ between parts.
    QString rowTemplate;
    for (int i = 0; i < rowsPerPart; ++i)
        rowTemplate += QStringLiteral("<ITEM NAME=\"Colleague %1\" KEY=\"K#-%1\" PKEY=\"D1\" STATUS=\"1\" "
                                      "EMAIL=\"c%1@example.test\" POSITION=\"Staff\"/>")
                           .arg(i);

    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        CMainData data;
        CMainSetting::SConfig config;
        config.filePath = dir.filePath(QStringLiteral("save_set.xml"));
        data.m_setting.SetConfig(config);
        ScriptedPeer peer;
        int part = 0;
        peer.On("USER/LOGIN", [](const QString&) {
            return QStringList{
                Msg("USER", QStringLiteral("<LOGIN RESULT=\"1\" USERKEY=\"U1\" ID=\"dana\"/>"))};
        });
        peer.On("USER/USERLIST", [&](const QString&) {
            const QString number = QString::number(part++);
            QString body = rowTemplate;
            body.replace(QLatin1Char('#'), number);
            return QStringList{Msg(
                "USER",
                QStringLiteral("<USERLIST CUR=\"%1\" TOTAL=\"1000000000\">%2</USERLIST>").arg(number, body))};
        });
        CQuietUi ui;
        COM_SOCKET::CTrustedCertificates trusted;
        CSessionController session(data, ui, trusted);
        if (argc > 3) // smaller limits, to see how the time grows with them
            session.SetDirectoryLimits({std::atoi(argv[3]), SDirectoryLimits().maxRows});
        session.SetServerFetch([&](const QString&, std::function<void(bool)> done) {
            data.m_server.m_nServerInfoPort = peer.Port();
            done(true);
        });
        QElapsedTimer clock;
        clock.start();
        session.Login(QStringLiteral("dana"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"), false);
        QDeadlineTimer deadline(600000);
        while (session.State() != CSessionController::EState::Online && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        std::printf("%s run %d: %.2f s, %d requests, %zu users, told: %s, peak RSS %ld MiB\n",
                    rows ? "rows" : "parts", run + 1, seconds, peer.Count("USER/USERLIST"),
                    data.m_directory.Users().size(),
                    ui.messages.contains(QStringLiteral("DIRECTORY_INCOMPLETE")) ? "yes" : "no",
                    PeakRssMiB());
        std::fflush(stdout);
        session.Shutdown();
    }
    return 0;
}
