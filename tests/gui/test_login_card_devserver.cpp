// The device check at login with the whole window against the reference server: a
// registered USB stick lets its user in and another does not, and the security card
// is answered in the window's card dialog.
#include "DevServerDesk.h"

#include "ui/CDlgLoingCard.h"

#include "support/FakeSystemTree.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using DLG_UI::CDlgLoingCard;

namespace {

// Liesel's security card: entry 1 first.
const QStringList kCard = {"1357", "2468", "3141", "5926", "5358", "9793", "2384", "6264", "3383",
                           "2795", "0288", "4197", "1693", "9937", "5105", "8209", "7494", "4592",
                           "3078", "1640", "6286", "2089", "9862", "8034", "8253"};

// Kellan may sign in only with his stick (volume DEAD-BEEF, vendor 0781, product 5567);
// Liesel only with her card.
SRV::CCompany CheckingCompany()
{
    SRV::CCompany company = Company();
    for (SRV::SUser& user : company.users) {
        if (user.id == u"kellan") {
            user.checkUsb = true;
            user.usb = QStringLiteral("3735928559VID_0781PID_5567");
        } else if (user.id == u"liesel") {
            user.checkCard = true;
            user.card = kCard;
        }
    }
    return company;
}

struct SCheckedClient : SClient
{
    FakeSystemTree system;

    // A computer with one USB stick whose volume has the given identifier.
    explicit SCheckedClient(const QString& stickVolume = {})
    {
        if (!stickVolume.isEmpty()) {
            system.UsbDevice(QStringLiteral("pci0000:00/usb1/1-2"), "0781", "5567");
            system.Disk(QStringLiteral("pci0000:00/usb1/1-2/1-2:1.0/host3"), QStringLiteral("sdb"), true);
            system.Partition(QStringLiteral("sdb"), QStringLiteral("sdb1"));
            system.Volume(stickVolume, QStringLiteral("sdb1"));
        }
        window->Session().DeviceAnswers().SetSystemRoot(system.Root());
    }
    void StartLogin(SServer& server, const char* id)
    {
        window->Session().Login(QString::fromLatin1(id), QStringLiteral("orbelin") + QLatin1String(id),
                                QStringLiteral("127.0.0.1:%1").arg(server->WebPort()), false);
    }
    bool Refused() const
    {
        return WaitUntil([&] { return window->Messages().contains(QStringLiteral("LOGINFAIL")); });
    }
    bool SignedIn() const
    {
        return WaitUntil([&] {
            return window->MainPane() && window->MainPane()->isVisible() &&
                   window->Session().State() == CSessionController::EState::Online;
        });
    }
    // The card dialog on the screen, once it is there.
    CDlgLoingCard* CardDialog() const
    {
        CDlgLoingCard* found = nullptr;
        WaitUntil([&] {
            for (CDlgLoingCard* dialog : window->findChildren<CDlgLoingCard*>())
                if (dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        });
        return found;
    }
};

// The front two digits of the first entry asked, the back two of the second.
std::pair<QString, QString> RightAnswers(const CDlgLoingCard& dialog)
{
    return {kCard.value(dialog.Question().first.toInt() - 1).left(2),
            kCard.value(dialog.Question().second.toInt() - 1).right(2)};
}

TEST(DeviceCheckWithServer, RegisteredStickSignsInAndAnotherIsRefused)
{
    const std::pair<const char*, bool> cases[] = {{"DEAD-BEEF", true}, {"CAFE-0001", false}, {"", false}};
    for (const auto& [volume, registered] : cases) {
        SCOPED_TRACE(volume);
        SServer server;
        ASSERT_TRUE(server.Start(CheckingCompany()));
        SCheckedClient client{QLatin1String(volume)};
        client.StartLogin(server, "kellan");
        if (registered)
            EXPECT_TRUE(client.SignedIn());
        else
            EXPECT_TRUE(client.Refused());
        EXPECT_EQ(client.window->findChild<CDlgLoingCard*>(), nullptr); // no card asked
    }
}

TEST(DeviceCheckWithServer, SecurityCardAnsweredInTheDialog)
{
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right answers" : "wrong answers");
        SServer server;
        ASSERT_TRUE(server.Start(CheckingCompany()));
        SCheckedClient client;
        client.StartLogin(server, "liesel");
        CDlgLoingCard* dialog = client.CardDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(dialog->Question().first, dialog->Question().second);
        auto [front, back] = RightAnswers(*dialog);
        if (!right)
            back = back == u"00" ? QStringLiteral("01") : QStringLiteral("00");
        QTest::keyClicks(dialog->FirstEdit(), front);
        QTest::keyClicks(dialog->SecondEdit(), back);
        QTest::mouseClick(dialog->ConfirmButton(), Qt::LeftButton);
        if (right)
            EXPECT_TRUE(client.SignedIn());
        else
            EXPECT_TRUE(client.Refused());
    }
}

TEST(DeviceCheckWithServer, ClosedCardDialogWaitsAndANewLoginAsksAgain)
{
    SServer server;
    ASSERT_TRUE(server.Start(CheckingCompany()));
    SCheckedClient client;
    client.StartLogin(server, "liesel");
    CDlgLoingCard* first = client.CardDialog();
    ASSERT_NE(first, nullptr);
    QTest::keyClick(first->FirstEdit(), Qt::Key_Escape);
    ASSERT_TRUE(
        WaitUntil([&] { return client.window->findChild<CDlgLoingCard*>() == nullptr; })); // closed and gone
    EXPECT_EQ(client.window->Session().State(), CSessionController::EState::DeviceCheck);
    EXPECT_FALSE(client.window->Messages().contains(QStringLiteral("LOGINFAIL")));

    // The login pane's Login button is the way out: a new login, a new question.
    client.StartLogin(server, "liesel");
    CDlgLoingCard* second = client.CardDialog();
    ASSERT_NE(second, nullptr);
    const auto [front, back] = RightAnswers(*second);
    QTest::keyClicks(second->FirstEdit(), front);
    QTest::keyClicks(second->SecondEdit(), back);
    QTest::mouseClick(second->ConfirmButton(), Qt::LeftButton);
    EXPECT_TRUE(client.SignedIn());
}

} // namespace
