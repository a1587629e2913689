// The messenger's main window in a process of its own, signed in to a scripted peer in
// the same process, for the test that ends it with a signal. The peer's room list puts
// one room into the talk list; the talk list is saved only by the way the program ends
// (the delayed save is set to an hour). Prints "ready" once the room is listed and,
// after the event loop, "logout-received N" with the number of USER/LOGOUT the peer got.
//
//   end_on_signal_child <folder>
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "app/CTermSignals.h"
#include "ui/CPellanorDlg.h"

#include "support/ScriptedPeer.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: end_on_signal_child <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);

    CMainData data;
    CMainSetting::SConfig config;
    config.filePath = folder + QStringLiteral("/save_set.xml");
    data.m_setting.SetConfig(config);
    data.m_setting.Load();
    data.m_strTalkListPath = folder + QStringLiteral("/HRlist.dat");

    ScriptedPeer peer;
    peer.On("USER/LOGIN", [](const QString&) {
        return QStringList{
            Msg("USER",
                QStringLiteral("<LOGIN RESULT=\"1\" USERKEY=\"U1\" ID=\"dana\" USERNAME=\"Dana Kim\"/>"))};
    });
    peer.On("USER/USERLIST", [](const QString&) {
        return QStringList{Msg("USER", QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"><DIR NAME=\"Desk\" "
                                                      "KEY=\"D\" PKEY=\"0\"/><ITEM NAME=\"Ann\" KEY=\"U2\" "
                                                      "PKEY=\"D\" STATUS=\"1\"/></USERLIST>"))};
    });
    peer.On("CHAT/ROOMLIST", [](const QString&) {
        return QStringList{Msg("CHAT", QStringLiteral("<ROOMLIST><ROOM ROOMKEY=\"R1\" USERS=\"U1,U2\" "
                                                      "LASTTIME=\"1000\" MSG=\"hi\" IREAD=\"1\" UNREAD=\"0\" "
                                                      "STATUSTIME=\"77\"/></ROOMLIST>"))};
    });
    peer.On("ALARM/LIVE",
            [](const QString&) { return QStringList{Msg("ALARM", QStringLiteral("<LIVE/>"))}; });

    STimings timings;
    timings.stateSaveDelayMs = 60 * 60 * 1000;
    DLG_UI::CPellanorDlg window(data, timings);
    window.SetNoticeStyle(ENoticeStyle::Popup);
    window.SetCloseHides(true);
    window.Session().SetServerFetch([&](const QString&, std::function<void(bool)> done) {
        data.m_server.m_nServerInfoPort = peer.Port();
        done(true);
    });
    CTermSignals termSignals;
    window.ExitOn(termSignals);

    bool ready = false;
    QObject::connect(&window.Session(), &CSessionController::jobHandled, &window, [&](int) {
        if (!ready && data.m_talkList.Find(QStringLiteral("R1"))) {
            ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    window.show();
    window.Session().Login(QStringLiteral("dana"), QStringLiteral("right"), QStringLiteral("127.0.0.1"),
                           false);
    const int code = app.exec();

    // The logout was written before the connection closed; let the peer read it.
    QDeadlineTimer deadline(5000);
    while (peer.Count("USER/LOGOUT") == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    std::printf("logout-received %d\n", peer.Count("USER/LOGOUT"));
    std::fflush(stdout);
    return code;
}
