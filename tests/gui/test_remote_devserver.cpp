// Remote support between two real clients (whole windows, offscreen) through the
// reference server, the screen-sharing programs replaced by recording stand-ins: Arvid
// asks from the chat window, Brana answers in her transcript; accepted, her sharer
// connects to the server's relay and his viewer follows; refused, he reads so.
#include "DevServerDesk.h"

#include "app/CMainCommands.h"
#include "integrations/CRemoteSupport.h"
#include "ui/CChatDlg.h"
#include "ui/CDlgRemote.h"
#include "ui/COChatView.h"

#include "support/CRecordedChildProgram.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTcpSocket>
#include <QToolButton>
#include <gtest/gtest.h>

using DLG_UI::CChatDlg;
using DLG_UI::COChatView;

namespace {

// The stand-ins for one client's programs, all installed, on an X11 desktop.
SRemotePrograms Recorded(SRecordedPrograms& programs)
{
    static int counter = 0;
    SRemotePrograms p;
    p.factory = programs.Factory();
    p.find = [](const QString& name) { return QStringLiteral("/usr/bin/") + name; };
    p.desktop = [] { return CRemotePrograms::EDesktop::X11; };
    p.panelDelayMs = 0;
    p.retryMs = 0;
    p.blockName =
        QStringLiteral("/REVIZAVEVEVADA.test.%1.%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    return p;
}

// The texts of the items of a kind in a transcript.
QStringList Items(const COChatView* view, int kind)
{
    QStringList texts;
    for (int i = 0; i < view->ItemCount(); ++i)
        if (view->ItemAt(i)->kind == kind)
            texts << view->ItemAt(i)->strText;
    return texts;
}

// Arvid and Brana signed in; Arvid has the window of their room open.
struct RemoteRoom
{
    SServer server;
    SClient arvid, brana;
    SRecordedPrograms hisPrograms, herPrograms;
    CChatRoom* his = nullptr;
    CChatDlg* hisWindow = nullptr;
    CChatDlg* herWindow = nullptr;

    bool Open()
    {
        if (!server.Start(Company(), devtest::TestConfig()))
            return false;
        if (!arvid.Login(server, "arvid") || !brana.Login(server, "brana"))
            return false;
        arvid.window->Session().Remote().SetPrograms(Recorded(hisPrograms));
        brana.window->Session().Remote().SetPrograms(Recorded(herPrograms));
        emit arvid.Org()->userDoubleClicked(arvid.Node(arvid.Org(), QStringLiteral("U002")));
        if (!WaitUntil([&] { return !arvid.window->Session().Rooms().empty(); }))
            return false;
        his = arvid.window->Session().Rooms()[0].get();
        hisWindow = ChatWindow(his);
        return hisWindow && WaitUntil([&] { return his->Loaded() && his->IsOneToOne(); });
    }
    // Arvid presses REMOTECONTROL; Brana's window comes up with the request box.
    const CChatTranscript::CHATITEM* Ask()
    {
        QToolButton* button = hisWindow->Button(CChatDlg::kRemoteControl);
        if (!button || !button->isEnabled())
            return nullptr;
        button->click();
        return HerBox();
    }
    QStringList HisLines() const { return Items(hisWindow->Transcript(), CChatTranscript::kSystemLine); }
    // Brana's request box, once it is there.
    const CChatTranscript::CHATITEM* HerBox()
    {
        if (!WaitUntil([&] {
                const auto& rooms = brana.window->Session().Rooms();
                herWindow = rooms.empty() ? nullptr : ChatWindow(rooms[0].get());
                return herWindow && !Items(herWindow->Transcript(), CChatTranscript::kRequestTwo).isEmpty();
            }))
            return nullptr;
        for (int i = 0; i < herWindow->Transcript()->ItemCount(); ++i)
            if (herWindow->Transcript()->ItemAt(i)->kind == CChatTranscript::kRequestTwo)
                return herWindow->Transcript()->ItemAt(i);
        return nullptr;
    }
};

// Whether the remote-support entry of a colleague's menu in the main pane can be chosen.
bool RemoteEntryEnabled(SClient& client, const char* key)
{
    for (const SMenuEntry& entry :
         client.Pane()->Commands().UserMenu(*client.Node(client.Org(), QString::fromLatin1(key))))
        if (entry.id == MainCommand::Remote)
            return entry.enabled;
    ADD_FAILURE() << "no remote-support entry";
    return false;
}

} // namespace

TEST(RemoteWithServer, AcceptedTheSharerReachesTheRelayAndTheViewerFollows)
{
    RemoteRoom room;
    ASSERT_TRUE(room.Open());
    const CChatTranscript::CHATITEM* box = room.Ask();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->strText,
              QStringLiteral("Arvid Kesselring wants to view and control your screen. Do you allow it?"));
    EXPECT_TRUE(room.herWindow->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !room.HisLines().isEmpty(); }));
    EXPECT_EQ(room.HisLines(),
              QStringList{"Brana Volkova has been asked to share their screen. Waiting for an answer..."});

    // She accepts: her sharer runs to the relay on the server's address.
    emit room.herWindow->Transcript()->linkClicked(900, box);
    EXPECT_TRUE(box->answered);
    ASSERT_TRUE(WaitUntil([&] { return room.herPrograms.Last() != nullptr; }));
    CRecordedChildProgram* sharer = room.herPrograms.Last();
    EXPECT_EQ(sharer->run.program, QStringLiteral("/usr/bin/x11vnc"));
    const QStringList arguments = sharer->run.arguments;
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments[0], QStringLiteral("-connect_or_exit"));
    ASSERT_TRUE(arguments[1].startsWith(QStringLiteral("127.0.0.1:"))) << arguments[1].toStdString();
    EXPECT_EQ(arguments.mid(2), (QStringList{"-rfbport", "0", "-nopw", "-once"}));
    const quint16 port = arguments[1].section(QLatin1Char(':'), 1).toUShort();

    // What x11vnc does: it connects to the relay, says so, and greets.
    QTcpSocket screen;
    screen.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(WaitUntil([&] { return screen.state() == QAbstractSocket::ConnectedState; }));
    screen.write("RFB 003.008\n");
    sharer->SayStarted();
    sharer->Print(QStringLiteral("15/12/2026 00:00:01 reverse_connect: 127.0.0.1:%1/127.0.0.1 OK").arg(port));
    ASSERT_TRUE(WaitUntil(
        [&] { return room.herWindow->RemotePanel() && room.herWindow->RemotePanel()->isVisible(); }));
    EXPECT_TRUE(room.brana.window->Session().Remote().AnySharing());

    // His viewer goes to the same relay, and meets her screen there.
    ASSERT_TRUE(WaitUntil([&] { return room.hisPrograms.Last() != nullptr; }));
    CRecordedChildProgram* viewer = room.hisPrograms.Last();
    EXPECT_EQ(viewer->run.program, QStringLiteral("/usr/bin/vncviewer"));
    EXPECT_EQ(viewer->run.arguments, QStringList{QStringLiteral("127.0.0.1::%1").arg(port)});
    QTcpSocket view;
    QByteArray greeting;
    QObject::connect(&view, &QTcpSocket::readyRead, [&] { greeting += view.readAll(); });
    view.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(WaitUntil([&] { return greeting == "RFB 003.008\n"; }));
    EXPECT_EQ(room.hisPrograms.made.size(), 1);

    // While her screen is shared, she asks nobody for theirs.
    EXPECT_FALSE(RemoteEntryEnabled(room.brana, "U001"));

    // Her panel's button ends the sharing.
    room.herWindow->RemotePanel()->CloseButton()->click();
    EXPECT_EQ(sharer->stops, 1);
    EXPECT_FALSE(room.herWindow->RemotePanel()->isVisible());
    EXPECT_FALSE(room.brana.window->Session().Remote().AnySharing());
    EXPECT_TRUE(RemoteEntryEnabled(room.brana, "U001"));
}

TEST(RemoteWithServer, RefusedTheAskerReadsWhoRefusedAndNothingRuns)
{
    RemoteRoom room;
    ASSERT_TRUE(room.Open());
    const CChatTranscript::CHATITEM* box = room.Ask();
    ASSERT_TRUE(box);
    emit room.herWindow->Transcript()->linkClicked(901, box);
    EXPECT_TRUE(box->answered);
    ASSERT_TRUE(WaitUntil([&] { return room.HisLines().size() == 2; }));
    EXPECT_EQ(room.HisLines().last(), QStringLiteral("Brana Volkova declined the remote support request."));
    DrainEvents();
    EXPECT_TRUE(room.herPrograms.made.isEmpty());
    EXPECT_TRUE(room.hisPrograms.made.isEmpty());
    // Her buttons are gone: a late click accepts nothing.
    emit room.herWindow->Transcript()->linkClicked(900, box);
    DrainEvents();
    EXPECT_TRUE(room.herPrograms.made.isEmpty());
}

TEST(RemoteWithServer, TheMainPanesEntryAsksToo)
{
    RemoteRoom room;
    ASSERT_TRUE(room.Open());
    ASSERT_TRUE(RemoteEntryEnabled(room.arvid, "U002"));
    room.arvid.window->OpenFeature(MainCommand::Remote, {QStringLiteral("U002")});
    const CChatTranscript::CHATITEM* box = room.HerBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->strText,
              QStringLiteral("Arvid Kesselring wants to view and control your screen. Do you allow it?"));
    ASSERT_TRUE(WaitUntil([&] { return !room.HisLines().isEmpty(); }));
}
