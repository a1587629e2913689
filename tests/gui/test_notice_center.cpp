// What the desk is told: the texts, keys and times of colleague, groupware and chat
// notices, and which groupware items are shown at all.
#include "app/CMainData.h"
#include "ui/CNoticeCenter.h"

#include <gtest/gtest.h>

#include <optional>

using DLG_UI::CNoticeCenter;
using DLG_UI::SNotice;

namespace {

struct SData
{
    CMainData data;
    SData()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        data.m_setting.m_bMailAlarm = true;
        data.m_setting.m_bDocAlarm = true;
    }
};

// Server kind -> popup kind and title, each item shown only while its switches are on.
TEST(NoticeCenter, GroupwareItemsByKindAndSwitch)
{
    struct SCase
    {
        int serverKind;
        const char* off; // what switches it off: "mail", "docs", a server switch, or ""
        int popupKind;   // -1: never shown
        const char* title;
    };
    const SCase cases[] = {
        {0, "mailalarm", 2, "New mail"},
        {0, "server", 2, "New mail"},
        {1, "docs", 5, "New approval request"},
        {1, "server", 5, "New approval request"},
        {2, "docs", 6, "New report"},
        {2, "server", 6, "New report"},
        {4, "docs", 7, "New to-do"},
        {4, "server", 7, "New to-do"},
        {5, "docs", 8, "New circular"},
        {5, "server", 8, "New circular"},
        {6, "docs", 4, "New board post"},
        {6, "", 4, "New board post"}, // the server's board switch does not matter
        {9, "", 9, "Calendar reminder"},
        {3, "", -1, ""},
        {7, "", -1, ""},
        {10, "", -1, ""},
        {-1, "", -1, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "server kind " << c.serverKind << " off by " << c.off);
        SData d;
        d.data.m_server.m_nBoard = 0;
        const CNoticeCenter center(d.data);
        const std::optional<SNotice> on = center.Groupware(c.serverKind, QStringLiteral("Ann"),
                                                           QStringLiteral("Budget"), QStringLiteral("ref-1"));
        if (c.popupKind < 0) {
            EXPECT_FALSE(on.has_value());
            continue;
        }
        ASSERT_TRUE(on.has_value());
        EXPECT_EQ(on->kind, c.popupKind);
        EXPECT_EQ(on->title, QString::fromLatin1(c.title));
        EXPECT_EQ(on->key, "ref-1");
        const QString off = QString::fromLatin1(c.off);
        if (off.isEmpty())
            continue;
        if (off == u"mailalarm")
            d.data.m_setting.m_bMailAlarm = false;
        else if (off == u"docs")
            d.data.m_setting.m_bDocAlarm = false;
        else if (c.serverKind == 0)
            d.data.m_server.m_nMail = 0;
        else if (c.serverKind == 1)
            d.data.m_server.m_nDocument = 0;
        else if (c.serverKind == 2)
            d.data.m_server.m_nReport = 0;
        else if (c.serverKind == 4)
            d.data.m_server.m_nTodo = 0;
        else if (c.serverKind == 5)
            d.data.m_server.m_nCirular = 0;
        EXPECT_FALSE(center.Groupware(c.serverKind, QString(), QStringLiteral("x"), QString()).has_value());
    }
}

TEST(NoticeCenter, GroupwareTextsAndTimes)
{
    SData d;
    const CNoticeCenter center(d.data);
    const SNotice board = *center.Groupware(6, QStringLiteral("Ann <b>Lee</b>"),
                                            QStringLiteral("Lunch & learn"), QStringLiteral("B7"));
    EXPECT_EQ(board.line1, "From : Ann <b>Lee</b>"); // plain text, the display never reads markup
    EXPECT_EQ(board.line2, "Subject : Lunch & learn");
    EXPECT_EQ(board.appearMs, 1);
    EXPECT_EQ(board.stayMs, 7000);
    EXPECT_EQ(board.disappearMs, 200);
    // No sender: the first line stays empty.
    EXPECT_TRUE(center.Groupware(9, QString(), QStringLiteral("Review"), QString())->line1.isEmpty());
    // Mail stays as long as the server says, in seconds; 0 slides it back at once.
    for (const auto& [delay, stay] : {std::pair{7, 7000}, std::pair{1, 1000}, std::pair{0, 0}}) {
        d.data.m_server.m_nAlarmDelayMail = delay;
        EXPECT_EQ(center.Groupware(0, QString(), QStringLiteral("x"), QString())->stayMs, stay) << delay;
    }
}

TEST(NoticeCenter, ColleagueAndChatNotices)
{
    SData d;
    const CNoticeCenter center(d.data);
    const SNotice in = center.Colleague(QStringLiteral("U9"), true);
    EXPECT_EQ(in.kind, 0);
    EXPECT_EQ(in.title, "Login");
    EXPECT_EQ(center.Colleague(QStringLiteral("U9"), false).title, "Logout");
    EXPECT_EQ(in.key, "U9");
    EXPECT_TRUE(in.replacesPrevious);

    const SNotice one = center.Chat(QStringLiteral("Ann"), false, QStringLiteral("U9"), QStringLiteral("hi"),
                                    QStringLiteral("R1"));
    EXPECT_EQ(one.kind, SNotice::kChat);
    EXPECT_EQ(one.key, "R1");
    EXPECT_EQ(one.line1, "hi");
    const SNotice group = center.Chat(QStringLiteral("Budget 2027"), true, QStringLiteral("U9"),
                                      QStringLiteral("see you"), QStringLiteral("R2"));
    EXPECT_EQ(group.title, "Budget 2027");
    EXPECT_TRUE(group.line1.endsWith(QStringLiteral(": see you")));
    // Busy (3) and in a meeting (4) keep chat notices quiet; the others do not.
    for (int status = 0; status <= 8; ++status)
        EXPECT_EQ(CNoticeCenter::ChatQuiet(status), status == 3 || status == 4) << status;
}

} // namespace
