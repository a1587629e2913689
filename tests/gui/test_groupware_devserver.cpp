// Groupware pages opened from the messenger, signed in, with a real client and the
// reference server: a notice of a new approval comes up, its click asks for a one-time
// key, and the page opens with a key the server takes once. The unread counts the
// server keeps, the reminders of them, and the commands of the program's menus.
#include "DevServerDesk.h"

#include "app/CAppMenus.h"
#include "app/CMainCommands.h"
#include "app/CTimeCard.h"
#include "support/TestDirs.h"
#include "ui/CGroupwareBar.h"
#include "ui/CGroupwareTab.h"
#include "ui/CNoticeDesk.h"
#include "ui/CTaskbarNotifier.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Status and body of a GET, as the browser would fetch the page.
int Fetch(const QUrl& url, QByteArray* body = nullptr)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    WaitUntil([&] { return reply->isFinished(); });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body)
        *body = reply->readAll();
    reply->deleteLater();
    return status;
}

// Arvid at his desk with the reference server; the pages he opens are recorded.
class GroupwareWithServer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Start(Company(), devtest::TestConfig())); }
    bool SignIn()
    {
        if (!arvid.Login(server, "arvid"))
            return false;
        arvid.Pane()->Commands().SetUrlOpener([this](const QUrl& url) { opened << url; });
        return true;
    }

    SServer server;
    SClient arvid;
    QList<QUrl> opened;
};

} // namespace

TEST_F(GroupwareWithServer, AnApprovalNoticeOpensItsPageSignedInOnce)
{
    arvid.data.m_setting.m_bDocAlarm = true;
    ASSERT_TRUE(SignIn());

    // The server announces a new approval for Arvid.
    ASSERT_GT(server->Messenger().Push(
                  QStringLiteral(
                      "<XML><VER>20150915</VER><ALARM><DOC KIND=\"1\" NEW=\"1\" SENDER=\"Brana Volkova\" "
                      "URL=\"A7\">Budget 2027</DOC></ALARM></XML>"),
                  QStringLiteral("U001")),
              0);
    ASSERT_TRUE(WaitUntil([&] {
        const DLG_UI::CTaskbarNotifier* popup = arvid.window->NewestPopup();
        return popup && popup->Kind() == 5;
    }));
    DLG_UI::CTaskbarNotifier* popup = arvid.window->NewestPopup();
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(120, 60));

    ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.size(), 1);
    const QUrl page = opened[0];
    EXPECT_EQ(page.path(), QStringLiteral("/cgi-bin/NEW/summary_arg.do"));
    EXPECT_EQ(page.query(),
              QStringLiteral("foo=login&move=approval&key=") + QUrlQuery(page).queryItemValue("key"));
    // The browser is signed in with it once; the same address again is refused.
    QByteArray body;
    EXPECT_EQ(Fetch(page, &body), 200);
    EXPECT_TRUE(body.contains("<h1>Approvals</h1>")) << body.constData();
    EXPECT_TRUE(body.contains("Arvid Kesselring"));
    EXPECT_EQ(Fetch(page), 403);
}

TEST_F(GroupwareWithServer, UnreadCountsComeWithTheLoginAndLaterAndAreRemindedOf)
{
    ASSERT_TRUE(server->Messenger().SetUnread(QStringLiteral("U001"), 0, 3)); // three mails
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(arvid.window->Session().Counters().Count(1), 3);

    // Reminded of them once signed in; a click opens the mail page.
    ASSERT_TRUE(WaitUntil([&] {
        const DLG_UI::CTaskbarNotifier* popup = arvid.window->NewestPopup();
        return popup && popup->Kind() == 2;
    }));
    DLG_UI::CTaskbarNotifier* popup = arvid.window->NewestPopup();
    EXPECT_EQ(popup->Line1(), QStringLiteral("Mail: 3 unread"));
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(120, 60));
    ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }));
    QByteArray body;
    EXPECT_EQ(Fetch(opened[0], &body), 200);
    EXPECT_TRUE(body.contains("<h1>Mail</h1>")) << body.constData();

    // New approvals while signed in; an unknown user or kind is refused.
    ASSERT_TRUE(server->Messenger().SetUnread(QStringLiteral("U001"), 1, 5));
    ASSERT_TRUE(WaitUntil([&] { return arvid.window->Session().Counters().Count(2) == 5; }));
    EXPECT_FALSE(server->Messenger().SetUnread(QStringLiteral("U999"), 1, 5));
    EXPECT_FALSE(server->Messenger().SetUnread(QStringLiteral("U001"), 7, 5));
    // Signed out, nothing is counted.
    arvid.window->RunAppCommand(AppCommand::Logout);
    EXPECT_EQ(arvid.window->Session().Counters().Count(2), 0);
}

TEST_F(GroupwareWithServer, MenuCommandsActOnTheSession)
{
    ASSERT_TRUE(SignIn());

    // The groupware start page, signed in.
    arvid.window->RunAppCommand(AppCommand::Groupware);
    ASSERT_TRUE(WaitUntil([&] { return opened.size() == 1; }));
    QByteArray body;
    EXPECT_EQ(Fetch(opened[0], &body), 200);
    EXPECT_TRUE(body.contains("<h1>Groupware</h1>")) << body.constData();

    // The web disk is offered where it is installed; it gets its key as one argument,
    // and the key is one the server issued.
    const auto offered = [&](int id) {
        std::optional<bool> enabled;
        const std::function<void(QMenu*)> find = [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (action->menu())
                    find(action->menu());
                else if (action->data().toInt() == id)
                    enabled = action->isEnabled();
            }
        };
        find(arvid.Pane()->PaneMenu());
        return enabled;
    };
    TestDir disk;
    arvid.window->Companions().SetWebDiskFolder(disk.Path());
    EXPECT_EQ(offered(AppCommand::WebDisk), std::optional<bool>(false));
    EXPECT_EQ(offered(AppCommand::Postit), std::optional<bool>(false)); // not installed here
    const QString program = disk.Write(QStringLiteral("orbdisk"), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    EXPECT_EQ(offered(AppCommand::WebDisk), std::optional<bool>(true));
    EXPECT_EQ(offered(AppCommand::Groupware), std::optional<bool>(true));
    QStringList args;
    arvid.window->Companions().SetStarter([&](const QString& started, const QStringList& given) {
        EXPECT_EQ(started, program);
        args = given;
        return true;
    });
    arvid.window->RunAppCommand(AppCommand::WebDisk);
    ASSERT_TRUE(WaitUntil([&] { return !args.isEmpty(); }));
    ASSERT_EQ(args.size(), 1);
    ASSERT_TRUE(args[0].startsWith(QStringLiteral("/userkey:")));
    QUrl check(QStringLiteral("http://127.0.0.1:%1/webautologin").arg(server->WebPort()));
    check.setQuery(QStringLiteral("key=") + args[0].mid(9));
    EXPECT_EQ(Fetch(check, &body), 200);
    EXPECT_EQ(body, "arvid");

    // A companion that is not installed is said so.
    arvid.window->Companions().SetStarter({});
    arvid.window->RunAppCommand(AppCommand::Postit);
    EXPECT_EQ(arvid.window->Messages().last(), QStringLiteral("PROGRAM_MISSING"));

    // Status, lock and logout.
    arvid.window->RunAppCommand(32881);
    ASSERT_TRUE(
        WaitUntil([&] { return server->Messenger().PresenceOf(QStringLiteral("U001")).status == 3; }));
    arvid.window->RunAppCommand(AppCommand::Lock);
    EXPECT_TRUE(arvid.window->Session().IsLocked());
    arvid.window->RunAppCommand(AppCommand::Groupware); // nothing while locked
    arvid.window->RunAppCommand(AppCommand::Logout);
    EXPECT_EQ(arvid.window->Session().State(), CSessionController::EState::LoggedOut);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(GroupwareWithServer, ArrivalAtLoginAndLeavingFromTheMenuShowTheWorkingDay)
{
    arvid.data.m_setting.m_strAutoFunch = QStringLiteral("1");
    arvid.window->TimeCard()->SetUseSystemProxy(false);
    ASSERT_TRUE(SignIn());
    // Arrival is recorded by itself and says nothing; the pane shows when the day began.
    QLabel* times = arvid.Pane()->WorkingTimesLabel();
    ASSERT_TRUE(WaitUntil([&] { return times->isVisible(); }));
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d ~ --:--$"));
    EXPECT_TRUE(clock.match(times->text()).hasMatch()) << times->text().toStdString();
    EXPECT_FALSE(arvid.window->Messages().contains(QStringLiteral("PUNCH_INCHECK")));

    arvid.window->RunAppCommand(AppCommand::PunchOut);
    ASSERT_TRUE(
        WaitUntil([&] { return arvid.window->Messages().contains(QStringLiteral("PUNCH_OUTCHECK")); }));
    ASSERT_TRUE(WaitUntil([&] { return !times->text().endsWith(QStringLiteral("--:--")); }));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d ~ \\d\\d:\\d\\d$")).match(times->text()).hasMatch())
        << times->text().toStdString();
    // Leaving twice is refused by the groupware.
    arvid.window->RunAppCommand(AppCommand::PunchOut);
    ASSERT_TRUE(WaitUntil(
        [&] { return arvid.window->Messages().contains(QStringLiteral("PUNCH_OUTCKECKALREADY")); }));
}

TEST_F(GroupwareWithServer, TheApprovalTabCountsAndOpensItsPage)
{
    ASSERT_TRUE(SignIn());
    DLG_UI::CGroupwareTab* approvals = arvid.Pane()->GroupwareBar()->Tab(CUnreadCounters::kApproval);
    ASSERT_TRUE(approvals);
    EXPECT_TRUE(approvals->isVisible());
    EXPECT_EQ(approvals->Badge(), QString());
    ASSERT_TRUE(server->Messenger().SetUnread(QStringLiteral("U001"), 1, 120));
    ASSERT_TRUE(WaitUntil([&] { return approvals->Badge() == QStringLiteral("99+"); }));

    QTest::mouseClick(approvals, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return opened.size() == 1; }));
    QByteArray body;
    EXPECT_EQ(Fetch(opened[0], &body), 200);
    EXPECT_TRUE(body.contains("<h1>Approvals</h1>")) << body.constData();
}
