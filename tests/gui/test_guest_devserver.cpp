// Guest chat with the whole windows on both sides and the reference server: a visitor's
// program in the guest role (its window, then the room's) and a colleague at his main
// window, who opens the list of waiting visitors from the guest tool and takes one.
#include "DevServerDesk.h"

#include "app/CGuestSession.h"
#include "ui/CDlgGuestLogin.h"
#include "ui/CDlgGusetList.h"
#include "ui/CGroupwareBar.h"
#include "ui/CImageButton.h"
#include "ui/CTalkListModel.h"
#include "ui/CTalkListView.h"

#include "support/QtPrinters.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kName = QStringLiteral("A|b <c> & d");

// The program started with "-guest -host:127.0.0.1:<web port>".
struct GuestProgram
{
    CMainData data;
    COM_SOCKET::CTrustedCertificates trusted;
    std::unique_ptr<CServerDiscovery> discovery;
    std::unique_ptr<CGuestSession> guest;
    std::unique_ptr<DLG_UI::CDlgGuestLogin> window;

    explicit GuestProgram(SServer& server)
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        data.m_session.strHost = QStringLiteral("127.0.0.1:%1").arg(server->WebPort());
        discovery = std::make_unique<CServerDiscovery>(data.m_server, SDiscoveryConfig());
        discovery->SetUseSystemProxy(false);
        guest = std::make_unique<CGuestSession>(data, trusted, DeskTimings());
        guest->SetServerFetch([this](const QString& host, std::function<void(bool)> done) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection =
                QObject::connect(discovery.get(), &CServerDiscovery::finished, [connection, done](bool ok) {
                    QObject::disconnect(*connection);
                    done(ok);
                });
            discovery->Fetch(host);
        });
        window = std::make_unique<DLG_UI::CDlgGuestLogin>(data, *guest);
        window->show();
    }
    ~GuestProgram()
    {
        window.reset();
        guest.reset();
    }
};

const SChatLine* FindLine(const CChatRoom* room, const QString& text)
{
    if (!room)
        return nullptr;
    for (const SChatLine& line : room->Lines())
        if (line.text == text)
            return &line;
    return nullptr;
}

TEST(GuestWindowsWithServer, VisitorWaitsColleagueTakesHimAndTheyTalk)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company(), devtest::TestConfig()));
    SClient arvid;
    ASSERT_TRUE(arvid.Login(server, "arvid"));

    GuestProgram visitor(server);
    QTest::keyClicks(visitor.window->NameEdit(), kName);
    QTest::mouseClick(visitor.window->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return visitor.guest->State() == CGuestSession::EState::Waiting; }));
    EXPECT_EQ(visitor.window->WaitLine()->text(),
              QStringLiteral("...< Waiting for a staff member to answer >..."));
    EXPECT_FALSE(visitor.window->NameEdit()->isEnabled());

    // The colleague's guest tool opens the list of waiting visitors.
    CImageButton* tool = arvid.Pane()->GroupwareBar()->Tool(DLG_UI::CGroupwareBar::kToolGuest);
    ASSERT_FALSE(tool->isHidden());
    ASSERT_TRUE(tool->isEnabled());
    QTest::mouseClick(tool, Qt::LeftButton);
    ASSERT_TRUE(
        WaitUntil([&] { return arvid.window->GuestList() && arvid.window->GuestList()->isVisible(); }));
    DLG_UI::CDlgGusetList* list = arvid.window->GuestList();
    ASSERT_EQ(list->Model().rowCount(), 1);
    EXPECT_EQ(list->Model().index(0).data().toString(), kName);

    // A second visitor comes; Refresh shows him too, in the same window.
    devtest::CTestClient bo;
    ASSERT_TRUE(bo.Connect(server->Port()));
    bo.Send(bo.work.MakeGuestAdd(QStringLiteral("Bo")));
    ASSERT_FALSE(bo.WaitFor(QStringLiteral("<GUESTADDRESULT")).isEmpty());
    QTest::mouseClick(list->RefreshButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return list->Model().rowCount() == 2; }));
    EXPECT_EQ(arvid.window->GuestList(), list);

    // A double click takes the first: both get the room, and the list keeps only Bo.
    const QPoint row = list->List()->visualRect(list->Model().index(0)).center();
    QTest::mouseClick(list->List()->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->List()->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(
        WaitUntil([&] { return visitor.window->ChatWindow() && visitor.window->ChatWindow()->isVisible(); }));
    EXPECT_FALSE(visitor.window->isVisible());
    const QString roomKey = visitor.guest->RoomKey();
    ASSERT_TRUE(WaitUntil([&] { return ChatWindow(arvid.window->Session().Room(roomKey)) != nullptr; }));
    DLG_UI::CChatDlg* staffWindow = ChatWindow(arvid.window->Session().Room(roomKey));
    ASSERT_TRUE(WaitUntil([&] { return staffWindow->isVisible(); }));
    ASSERT_TRUE(WaitUntil([&] { return list->Model().rowCount() == 1; }));
    EXPECT_EQ(list->Model().index(0).data().toString(), QStringLiteral("Bo"));

    // Each window names the other side; the visitor is told who joined.
    ASSERT_TRUE(WaitUntil([&] {
        return FindLine(visitor.guest->Room(), QStringLiteral("Arvid Kesselring joined the chat."));
    }));
    ASSERT_TRUE(WaitUntil([&] { return staffWindow->windowTitle().contains(kName); }));
    EXPECT_TRUE(visitor.window->ChatWindow()->windowTitle().contains(QStringLiteral("Arvid Kesselring")));
    // The colleague's talk list shows it as a guest room.
    DLG_UI::CTalkListModel* talk = arvid.Pane()->TalkList()->TalkModel();
    bool guestRow = false;
    for (int r = 0; r < talk->rowCount(); ++r)
        guestRow = guestRow || talk->index(r, 0).data(DLG_UI::CTalkListModel::LiveGuestRole).toBool();
    EXPECT_TRUE(guestRow);

    // A message each way.
    ASSERT_TRUE(visitor.guest->Room()->SendText(QStringLiteral("Is anyone there?")));
    ASSERT_TRUE(WaitUntil(
        [&] { return FindLine(arvid.window->Session().Room(roomKey), QStringLiteral("Is anyone there?")); }));
    EXPECT_EQ(FindLine(arvid.window->Session().Room(roomKey), QStringLiteral("Is anyone there?"))->senderName,
              kName);
    ASSERT_TRUE(arvid.window->Session().Room(roomKey)->SendText(QStringLiteral("Yes, how can I help?")));
    ASSERT_TRUE(
        WaitUntil([&] { return FindLine(visitor.guest->Room(), QStringLiteral("Yes, how can I help?")); }));

    // Closing the room's window ends the visit; the colleague sees him go.
    QSignalSpy finished(visitor.window.get(), &QDialog::finished);
    visitor.window->ChatWindow()->close();
    EXPECT_EQ(finished.size(), 1);
    ASSERT_TRUE(WaitUntil([&] {
        return FindLine(arvid.window->Session().Room(roomKey), kName + QStringLiteral(" left the chat."));
    }));
}

} // namespace
