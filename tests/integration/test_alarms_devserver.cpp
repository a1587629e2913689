// Alarms end to end: the reference server pushes sign-ins, organization changes,
// groupware notices and memos; the client's session turns them into what the desk
// shows.
#include "DevServerHarness.h"
#include "SessionClient.h"

#include "app/CSessionController.h"

#include "support/EventWait.h"

#include <gtest/gtest.h>

using devtest::SServer;
using State = CSessionController::EState;

namespace {

using Client = devtest::SessionClient;

// A client that records the notices its session raises.
struct NoticeClient : Client
{
    QStringList colleagues;
    QList<COM_TXT::SDocNotice> docs;
    QList<COM_TXT::SMemoRecord> memos;

    NoticeClient()
    {
        QObject::connect(session.get(), &CSessionController::colleagueNotice,
                         [this](const QString& key, bool in) { colleagues << key + (in ? " in" : " out"); });
        QObject::connect(session.get(), &CSessionController::docNotices,
                         [this](const QList<COM_TXT::SDocNotice>& notices) { docs += notices; });
        QObject::connect(session.get(), &CSessionController::memoArrived,
                         [this](const COM_TXT::SMemoRecord& memo) { memos << memo; });
    }
};

// Each control exchange is two lines, the TOKEN line with the server's own control token and then
// the command, and the server's answer line comes back, for example "OK 3" for the three
// organization changes below.
QString Control(SServer& server, const QString& command)
{
    return devtest::Control(*server.server, {QStringLiteral("TOKEN ") + server->ControlToken(), command});
}

TEST(AlarmsWithServer, ColleagueSigningInAndOutIsNoticed)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    NoticeClient arvid;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(arvid.WaitState(State::Online));
    // Arvid's alarm switches are set only after its own sign-in, so its list can hold nothing but
    // Brana's later sign-in and sign-out.
    arvid.data.m_setting.m_bLoginOnAlarm = true;
    arvid.data.m_setting.m_bLogoffAlarm = true;

    NoticeClient brana;
    // Brana's alarm is on before its own sign-in, and the test still expects Brana's list to stay
    // empty.
    brana.data.m_setting.m_bLoginOnAlarm = true;
    brana.Login(server, QStringLiteral("brana"), QStringLiteral("orbelinbrana"));
    ASSERT_TRUE(brana.WaitState(State::Online));
    // Notices arrive asynchronously, so the test waits for the first entry before comparing; U002
    // is Brana's key.
    ASSERT_TRUE(WaitUntil([&] { return !arvid.colleagues.isEmpty(); }));
    EXPECT_EQ(arvid.colleagues, QStringList{"U002 in"});

    brana.session->Logout(true);
    // The test waits for exactly two entries, because the sign-in entry is already in the list.
    ASSERT_TRUE(WaitUntil([&] { return arvid.colleagues.size() == 2; }));
    EXPECT_EQ(arvid.colleagues.last(), "U002 out");
    // Nobody is told of himself.
    EXPECT_TRUE(brana.colleagues.isEmpty());
}

TEST(AlarmsWithServer, OrganizationChangeReachesTheDirectory)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    NoticeClient arvid;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(arvid.WaitState(State::Online));
    const CDirectory& directory = arvid.data.m_directory;
    ASSERT_NE(directory.FindUser(QStringLiteral("U003")), nullptr);

    // Three changes in one command: remove U003, add department D900 under D100, and add U900
    // under D900.
    EXPECT_EQ(
        Control(server, QStringLiteral("ORG <COMPANYUSER MODE=\"DEL\" KEY=\"U003\"/>"
                                       "<COMPANYGROUP MODE=\"ADD\" KEY=\"D900\" NAME=\"Labs\" PKEY=\"D100\" "
                                       "HEADER=\"\"/><COMPANYUSER MODE=\"ADD\" KEY=\"U900\" PKEY=\"D900\" "
                                       "NAME=\"Nova Quint\" SEX=\"2\"/>")),
        QStringLiteral("OK 3"));
    // The change reaches the directory without a new download, so the test polls until U900
    // appears.
    ASSERT_TRUE(WaitUntil([&] { return directory.FindUser(QStringLiteral("U900")) != nullptr; }));
    const TreeCtrlItem* labs = directory.FindDepartment(QStringLiteral("D900"));
    ASSERT_NE(labs, nullptr);
    ASSERT_NE(labs->parent, nullptr);
    EXPECT_EQ(labs->parent->KEY, "D100");
    ASSERT_EQ(labs->children.size(), 1);
    EXPECT_EQ(labs->children[0]->NAME, "Nova Quint");
    // The removed colleague left the tree.
    const TreeCtrlItem* corin = directory.FindUser(QStringLiteral("U003"));
    // A user who is no longer found, or who is found without a parent, counts as gone from the
    // tree.
    EXPECT_TRUE(!corin || !corin->parent);
}

TEST(AlarmsWithServer, NoticesAndMemosArrive)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    NoticeClient arvid;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(arvid.WaitState(State::Online));

    // The arguments are the receiver's key, the kind number and the title. "OK 1" is the number of
    // people reached, as "OK 0" for an absent receiver shows below.
    EXPECT_EQ(Control(server, QStringLiteral("NOTICE U001 6 Canteen closed on Friday")),
              QStringLiteral("OK 1"));
    ASSERT_TRUE(WaitUntil([&] { return !arvid.docs.isEmpty(); }));
    ASSERT_EQ(arvid.docs.size(), 1);
    EXPECT_EQ(arvid.docs[0].KIND, 6);
    EXPECT_EQ(arvid.docs[0].title, "Canteen closed on Friday");
    EXPECT_EQ(arvid.data.m_session.titledNotices.size(), 1);

    EXPECT_EQ(Control(server, QStringLiteral("MEMO U001 U002 Lunch at 12 <upstairs> & \"soon\"")),
              QStringLiteral("OK 1"));
    ASSERT_TRUE(WaitUntil([&] { return !arvid.memos.isEmpty(); }));
    const COM_TXT::SMemoRecord& memo = arvid.memos[0];
    EXPECT_EQ(memo.USERKEY, "U002");
    EXPECT_EQ(memo.TYPE, "normal");
    EXPECT_FALSE(memo.INDEX.isEmpty());
    // The spaces arrive as &nbsp, and <, >, & and the quotes arrive as entities.
    EXPECT_EQ(memo.MEMO, "Lunch&nbspat&nbsp12&nbsp&lt;upstairs&gt;&nbsp&amp;&nbsp&quot;soon&quot;");
    EXPECT_EQ(arvid.session->ReceivedMemos().size(), 1);

    // Who the memo is for and from must be people of the company; one not signed in
    // reaches nobody.
    EXPECT_EQ(Control(server, QStringLiteral("MEMO U999 U002 x")), QStringLiteral("ERR unknown user"));
    EXPECT_EQ(Control(server, QStringLiteral("MEMO U001 U999 x")), QStringLiteral("ERR unknown user"));
    // U003 is a known person who is not signed in, so the memo is accepted but reaches nobody.
    EXPECT_EQ(Control(server, QStringLiteral("MEMO U003 U002 x")), QStringLiteral("OK 0"));
}

} // namespace
