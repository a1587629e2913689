// What the session tells the desk: colleagues signing in and out, new chat messages,
// memos, groupware notices, call signalling and the resource program, against a
// scripted peer on 127.0.0.1.
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "chat/CChatRoom.h"

#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/LogCapture.h"
#include "support/PeerRig.h"
#include "support/RecordingUi.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace COM_SOCKET;

namespace {

// The window of a room, as far as notices care: in front or not.
struct SFrontView : IChatRoomView
{
    // Set per row to make R1's window count as in front.
    bool active = false;
    // Every other override here does nothing and IsMinimized always answers false, so IsActive is
    // the one thing a row can vary.
    void Present(IRoomWindow::EShow) override {}
    bool IsMinimized() const override { return false; }
    bool IsActive() const override { return active; }
    void Destroy() override {}
    void SetTitle(const QString&) override {}
    void SetTypingLine(const QString&) override {}
    void SetLoading(bool) override {}
    void LinesInserted(int, int) override {}
    void LinesChanged() override {}
    void KeepLineInView(int) override {}
    void Alert(bool) override {}
};

// A signed-in session (own key U1) recording every notice it raises.
struct NoticeRig : PeerRig
{
    RecordingUi ui;
    CTrustedCertificates trusted;
    std::unique_ptr<CSessionController> session;
    // One text line per raised signal, in the order they were raised; Receive clears it before
    // each message.
    QStringList notices;
    // Counts jobHandled signals; Receive waits for it to rise to know a pushed message was
    // handled.
    int jobs = 0;

    NoticeRig()
    {
        session = std::make_unique<CSessionController>(data, ui, trusted, FastTimings());
        session->SetServerFetch(Fetch());
        CSessionController* s = session.get();
        QObject::connect(s, &CSessionController::jobHandled, [this](int) { ++jobs; });
        QObject::connect(s, &CSessionController::colleagueNotice, [this](const QString& key, bool in) {
            // Written as "<key> in" or "<key> out", e.g. "K2 in".
            notices << QStringLiteral("%1 %2").arg(key, in ? "in" : "out");
        });
        QObject::connect(s, &CSessionController::chatNotice,
                         [this](const QString& room, const QString& sender, const QString& line) {
                             notices << QStringLiteral("chat %1 %2 %3").arg(room, sender, line);
                         });
        QObject::connect(s, &CSessionController::memoArrived, [this](const COM_TXT::SMemoRecord& memo) {
            notices << QStringLiteral("memo %1 %2").arg(memo.INDEX, memo.MEMO);
        });
        QObject::connect(s, &CSessionController::docNotices, [this](const QList<COM_TXT::SDocNotice>& docs) {
            for (const COM_TXT::SDocNotice& doc : docs)
                notices << QStringLiteral("doc %1 %2").arg(doc.KIND).arg(doc.title);
        });
        QObject::connect(s, &CSessionController::sipSignal, [this](const COM_TXT::SSipSignal& sip) {
            // The operation is the element's name, e.g. "sip SIPRESULT S1 1".
            notices << QStringLiteral("sip %1 %2 %3").arg(sip.operation, sip.SIPKEY).arg(sip.RESULT);
        });
        QObject::connect(s, &CSessionController::runResource, [this] { notices << QStringLiteral("run"); });
    }
    bool LoginOnline()
    {
        session->Login(QStringLiteral("dana"), QStringLiteral("right"), QStringLiteral("127.0.0.1"), false);
        // Returns false if Online is not reached within the WaitUntil limit.
        return WaitUntil([this] { return session->State() == CSessionController::EState::Online; });
    }
    // Pushes a message and waits until the session has handled it; returns the
    // notices it raised.
    QStringList Receive(const char* category, const QString& inner)
    {
        // Cleared first so the result holds only this message's notices.
        notices.clear();
        const int before = jobs;
        peer.Push(Msg(category, inner));
        // EXPECT rather than ASSERT because the helper returns a value; on timeout the test goes
        // on with whatever notices were raised.
        EXPECT_TRUE(WaitUntil([&] { return jobs > before; }));
        return notices;
    }
};

TEST(SessionNotices, ColleagueSignInAndOutFollowTheSettings)
{
    struct Row
    {
        const char* name;
        bool loginAlarm;
        bool logoffAlarm;
        const char* message;
        QStringList expected;
    };
    // All rows run on the same online session, each setting both alarms before its message, so a
    // row depends only on its own settings.
    const Row rows[] = {
        {"sign-in, wanted", true, false, "<LOGONOFF USERKEY=\"K2\" LOGIN=\"1\" LOGINTYPE=\"1\"/>", {"K2 in"}},
        {"sign-in, not wanted", false, true, "<LOGONOFF USERKEY=\"K2\" LOGIN=\"1\"/>", {}},
        {"any state but 0 is a sign-in", true, false, "<LOGONOFF USERKEY=\"K2\" LOGIN=\"3\"/>", {"K2 in"}},
        {"sign-out, wanted", false, true, "<LOGONOFF USERKEY=\"K2\" LOGIN=\"0\"/>", {"K2 out"}},
        {"sign-out, not wanted", true, false, "<LOGONOFF USERKEY=\"K2\" LOGIN=\"0\"/>", {}},
        {"both off", false, false, "<LOGONOFF USERKEY=\"K2\" LOGIN=\"1\"/>", {}},
        {"the user himself signing in elsewhere", true, true, "<LOGONOFF USERKEY=\"U1\" LOGIN=\"1\"/>", {}},
        {"no key", true, true, "<LOGONOFF USERKEY=\"\" LOGIN=\"1\"/>", {}},
    };
    NoticeRig rig;
    ASSERT_TRUE(rig.LoginOnline());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.data.m_setting.m_bLoginOnAlarm = row.loginAlarm;
        rig.data.m_setting.m_bLogoffAlarm = row.logoffAlarm;
        EXPECT_EQ(rig.Receive("USER", QString::fromLatin1(row.message)), row.expected);
    }

    // Locked: nothing shows, whatever the settings; the tree still learns of it.
    rig.data.m_setting.m_bLoginOnAlarm = true;
    rig.data.m_setting.m_bLogoffAlarm = true;
    // Calls are cleared after locking so the presence check below sees only what came while
    // locked.
    rig.session->Lock();
    rig.ui.calls.clear();
    EXPECT_EQ(rig.Receive("USER", QStringLiteral("<LOGONOFF USERKEY=\"K2\" LOGIN=\"1\"/>")), QStringList());
    EXPECT_EQ(rig.Receive("USER", QStringLiteral("<LOGONOFF USERKEY=\"K2\" LOGIN=\"0\"/>")), QStringList());
    // The presence change still reaches the UI although no notice is raised.
    EXPECT_TRUE(rig.ui.calls.contains("presence:K2"));
}

TEST(SessionNotices, ChatMessageNoticeUnlessTheRoomIsInFront)
{
    NoticeRig rig;
    // R1 has a window, R2 none.
    SFrontView view;
    // R1 gets the test view and R2 no window at all.
    rig.session->SetRoomViewFactory(
        [&view](CChatRoom& room) -> IChatRoomView* { return room.RoomKey() == u"R1" ? &view : nullptr; });
    ASSERT_TRUE(rig.LoginOnline());
    const auto msg = [](const char* room, const char* sender, int number, const char* text) {
        // READ already lists U1 in every message.
        return QStringLiteral("<MSG ROOMKEY=\"%1\" USERKEY=\"%2\" NUMBER=\"%3\" TIME=\"1765700000000\" "
                              "READ=\"U1\">%4</MSG>")
            .arg(QLatin1String(room), QLatin1String(sender))
            .arg(number)
            .arg(QString::fromUtf8(text));
    };
    struct Row
    {
        const char* name;
        bool active;
        QString message;
        QStringList expected;
    };
    const Row rows[] = {
        {"window behind others", false, msg("R1", "K2", 1, "hello"), {"chat R1 K2 hello"}},
        {"window in front", true, msg("R1", "K2", 2, "hello again"), {}},
        {"own message from another device", false, msg("R1", "U1", 3, "mine"), {}},
        {"room without a window", true, msg("R2", "K3", 1, "first\r\nsecond"), {"chat R2 K3 first"}},
        {"only the first line", false, msg("R1", "K2", 4, "one\ntwo"), {"chat R1 K2 one"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view.active = row.active;
        EXPECT_EQ(rig.Receive("CHAT", row.message), row.expected);
    }

    rig.session->Lock();
    view.active = false;
    // Once locked, neither room raises a notice, window or not.
    EXPECT_EQ(rig.Receive("CHAT", msg("R1", "K2", 5, "while away")), QStringList());
    EXPECT_EQ(rig.Receive("CHAT", msg("R2", "K3", 2, "while away")), QStringList());
}

TEST(SessionNotices, NoticeLineIsTheFirstLineCutAtItsLimit)
{
    // Exactly the limit of 100 characters.
    const QString hundred(100, u'x');
    // U+1F600 as a surrogate pair straddling the limit.
    const QString pairAtEdge = QString(99, u'y') + QString::fromUtf8("\xf0\x9f\x98\x80") + u'z';
    // The first line is taken at "\r" or "\n" and then cut to 100 units: 99 or 100 stay whole, 101
    // becomes 100, and a text starting with a line break gives an empty line.
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("one line"), QStringLiteral("one line")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a")},
        {QStringLiteral("a\rb"), QStringLiteral("a")},
        {QStringLiteral("\nb"), QString()},
        {QString(99, u'x'), QString(99, u'x')},
        {hundred, hundred},
        {hundred + u'x', hundred},
        {hundred + QStringLiteral("\nnext"), hundred},
        {pairAtEdge, QString(99, u'y')},
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(CSessionController::NoticeLine(text), line);
    }
}

TEST(SessionNotices, AlarmsReachTheDeskAndMemosAreKept)
{
    NoticeRig rig;
    ASSERT_TRUE(rig.LoginOnline());
    {
        // Captures the event-level log lines for this block only.
        LogCapture log(LogCapture::Level::Events);
        // The space in MEMO reaches the desk as "&nbsp" in the expected memo text.
        EXPECT_EQ(rig.Receive("ALARM", QStringLiteral("<MEMOREVDATA USERKEY=\"K2\" INDEX=\"7\" "
                                                      "MEMO=\"secret plans\" TYPE=\"normal\"/>")),
                  QStringList{"memo 7 secret&nbspplans"});
        // One line says a memo came; the body stays out of the log.
        EXPECT_EQ(log.Matching(QStringLiteral("memo 7 from K2")).size(), 1);
        EXPECT_TRUE(log.Matching(QStringLiteral("secret")).isEmpty()) << log.Lines().join('\n').toStdString();
    }
    // Two DOC elements in one message give two notices in their order.
    EXPECT_EQ(rig.Receive("ALARM", QStringLiteral("<DOC KIND=\"6\" NEW=\"1\">Board</DOC><DOC KIND=\"0\"/>")),
              (QStringList{"doc 6 Board", "doc 0 "}));
    EXPECT_EQ(rig.Receive("ALARM", QStringLiteral("<SIPRESULT SIPKEY=\"S1\" FROM_USERKEY=\"K2\" "
                                                  "TO_USERKEY=\"U1\" RESULT=\"1\"/>")),
              QStringList{"sip SIPRESULT S1 1"});
    // RUNRESOURCE carries no attributes and raises the bare runResource signal.
    EXPECT_EQ(rig.Receive("ALARM", QStringLiteral("<RUNRESOURCE/>")), QStringList{"run"});

    // The newest 200 memos are kept; a memo arriving while locked is kept too (its
    // window opens hidden).
    rig.session->Lock();
    // 205 memos pushed while locked; with 200 kept, the oldest five, n0 to n4, are dropped, so the
    // list runs from n5 to n204.
    for (int i = 0; i < 205; ++i)
        rig.peer.Push(Msg("ALARM", QStringLiteral("<NEWMEMORES USERKEY=\"K2\" INDEX=\"n%1\" MEMO=\"m\" "
                                                  "TYPE=\"html\"/>")
                                       .arg(i)));
    // Waits until the last memo, n204, is stored, since the pushes are handled asynchronously.
    ASSERT_TRUE(WaitUntil([&] {
        return !rig.session->ReceivedMemos().isEmpty() &&
               rig.session->ReceivedMemos().last().INDEX == u"n204";
    }));
    ASSERT_EQ(rig.session->ReceivedMemos().size(), 200);
    EXPECT_EQ(rig.session->ReceivedMemos().first().INDEX, "n5");
    // The kept memos are still marked new.
    EXPECT_TRUE(rig.session->ReceivedMemos().first().isNew);

    // A logout forgets what arrived for this login.
    rig.session->Logout(true);
    // Logout(true) empties the memo list and both notice lists of the session data.
    EXPECT_TRUE(rig.session->ReceivedMemos().isEmpty());
    EXPECT_TRUE(rig.data.m_session.titledNotices.isEmpty());
    EXPECT_TRUE(rig.data.m_session.untitledNotices.isEmpty());
}

} // namespace

// A memo window as the session sees it: records the keys handed to it.
struct SFakeMemoWindow : IMemoWindow
{
    CMemoWindows& list;
    EKind kind;
    int id;
    QStringList got;
    bool closed = false;
    // Takes a fresh id from the list and registers at once, so two windows made in a row get
    // different ids.
    SFakeMemoWindow(CMemoWindows& windows, EKind k) : list(windows), kind(k), id(windows.NextId())
    {
        list.Register(this);
    }
    // Unregisters so the list holds no pointer to a destroyed window.
    ~SFakeMemoWindow() override { list.Unregister(this); }
    EKind MemoKind() const override { return kind; }
    int MemoWindowId() const override { return id; }
    void WebKeyArrived(int k, const QString& key, const QString& parameter2) override
    {
        // Records "<kind> <key> <parameter2>", e.g. "23 T /home/u/a.txt".
        got << QStringLiteral("%1 %2 %3").arg(k).arg(key, parameter2);
    }
    void CloseForLogout() override { closed = true; }
};

// A WEBAUTOLOGIN key goes to the memo window whose id is PARAMETER only if the kind fits the
// window: 23 to a writing window, 18 to a reading one.
TEST(SessionNotices, MemoFileKeysReachTheWindowThatAsked)
{
    NoticeRig rig;
    ASSERT_TRUE(rig.LoginOnline());
    CMemoWindows& windows = rig.data.m_memoWindows;
    SFakeMemoWindow write(windows, IMemoWindow::EKind::Write);
    SFakeMemoWindow otherWrite(windows, IMemoWindow::EKind::Write);
    SFakeMemoWindow read(windows, IMemoWindow::EKind::Read);
    ASSERT_NE(write.id, otherWrite.id);
    QStringList elsewhere;
    QObject::connect(rig.session.get(), &CSessionController::webLoginKey,
                     [&](const COM_TXT::SWebLoginKey& key) { elsewhere << QString::number(key.KIND); });

    // The notices Receive returns are not needed here; only window and webLoginKey deliveries are
    // checked.
    const auto answer = [&](int kind, int parameter, const char* parameter2) {
        rig.Receive("USER",
                    QStringLiteral("<WEBAUTOLOGIN KEY=\"T\" KIND=\"%1\" PARAMETER=\"%2\" PARAMETER2=\"%3\"/>")
                        .arg(kind)
                        .arg(parameter)
                        .arg(QString::fromUtf8(parameter2)));
    };
    answer(23, write.id, "/home/u/a.txt");
    answer(18, read.id, "F1");
    answer(23, read.id, "/home/u/b.txt"); // an upload key is no reading window's
    answer(18, write.id, "F2");           // nor a download key a writing window's
    answer(23, 999999, "/home/u/c.txt");  // the window closed meanwhile
    answer(7, write.id, "");              // a mail page key is not a memo's

    EXPECT_EQ(write.got, QStringList{"23 T /home/u/a.txt"});
    EXPECT_TRUE(otherWrite.got.isEmpty());
    EXPECT_EQ(read.got, QStringList{"18 T F1"});
    // Only the four keys no window took are emitted as webLoginKey: 23 for the reading window, 18
    // for the writing one, 23 for the closed id, and 7.
    EXPECT_EQ(elsewhere, (QStringList{"23", "18", "23", "7"}));

    // Logout calls CloseForLogout on each registered window and leaves the list empty while the
    // fake windows still exist.
    rig.session->Logout(true);
    EXPECT_TRUE(write.closed);
    EXPECT_TRUE(read.closed);
    EXPECT_TRUE(windows.Windows().empty());
}
