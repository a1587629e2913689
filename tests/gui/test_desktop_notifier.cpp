// Notices through the desktop's notification service: what each Notify call carries,
// colleague notices taking the place of the one before, clicks coming back as the
// notice's kind and key, nothing on a locked desk, no wait on a missing or silent
// service; and which display a notice goes to for each setting and desktop.
#include "app/SNoticeStyle.h"
#include "ui/CDesktopNotifier.h"

#include "support/EventWait.h"
#include "support/FakeNotificationService.h"
#include "support/QtPrinters.h"
#include "support/TestDirs.h"

#include <QColor>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using DLG_UI::CDesktopNotifier;
using DLG_UI::SNotice;

namespace {

// Builds a notice from its parts. Fields it does not set, such as stayMs, photoPath and
// replacesPrevious, keep SNotice's defaults, and each test sets them itself where it needs them.
SNotice Notice(int kind, const QString& key, const QString& title, const QString& line1 = {},
               const QString& line2 = {})
{
    SNotice n;
    n.kind = kind;
    n.key = key;
    n.title = title;
    n.line1 = line1;
    n.line2 = line2;
    return n;
}

// A colleague notice keyed "user-" plus the name, with the name as its only line and
// replacesPrevious set. For example, Colleague("Park", "Signed out") gives key "user-Park", title
// "Signed out" and line1 "Park".
SNotice Colleague(const QString& name, const QString& title = QStringLiteral("Signed in"))
{
    SNotice n = Notice(SNotice::kColleague, QStringLiteral("user-") + name, title, name);
    n.replacesPrevious = true;
    return n;
}

using Click = std::pair<int, QString>;

// Turns each emission recorded by a clicked spy into a (kind, key) pair, in the order they were
// emitted, so a whole run of clicks can be checked against one expected list.
QList<Click> Clicks(const QSignalSpy& spy)
{
    QList<Click> out;
    for (const QList<QVariant>& args : spy)
        out << Click{args.at(0).toInt(), args.at(1).toString()};
    return out;
}

// Each test gets its own private session bus, a fake notification service on one connection to it
// and a notifier on another connection. Every Notify call the notifier makes therefore shows up in
// m_service.calls.
class DesktopNotifier : public ::testing::Test
{
protected:
    // The service is registered before the notifier is made, so the notifier's first check for the
    // service already finds it on the bus.
    void SetUp() override
    {
        ASSERT_FALSE(m_bus.Address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(m_serviceBus.isConnected());
        ASSERT_TRUE(m_service.Register());
        m_notifier = MakeNotifier();
    }

    // Waits up to five seconds for the notifier to settle whether the service is there, so no test
    // sends a notice while availability is still unknown. The cases below match the "Signed in"
    // and "Signed out" titles set here against presence categories.
    std::unique_ptr<CDesktopNotifier> MakeNotifier()
    {
        auto notifier = std::make_unique<CDesktopNotifier>(m_bus.Connect());
        notifier->SetPresenceTitles(QStringLiteral("Signed in"), QStringLiteral("Signed out"));
        EXPECT_TRUE(WaitUntil([&] { return notifier->IsAvailabilityKnown(); }, 5000));
        return notifier;
    }

    // Notify calls reach the fake service asynchronously, so tests wait for the count rather than
    // reading it right after ShowNotice. This is true once at least count calls have arrived and
    // false after five seconds.
    bool WaitCalls(int count)
    {
        return WaitUntil([&] { return m_service.calls.size() >= count; }, 5000);
    }

    // Members are initialised in declaration order: the bus exists before m_serviceBus connects to
    // it, and that connection exists before the service is built on it.
    PrivateSessionBus m_bus;
    QDBusConnection m_serviceBus = m_bus.Connect();
    FakeNotificationService m_service{m_serviceBus};
    std::unique_ptr<CDesktopNotifier> m_notifier;
};

TEST_F(DesktopNotifier, NotifyCarriesTheNoticeWithItsTextEscaped)
{
    // One row per notice: the body expected after escaping, the category hint expected if there is
    // one, and the expire timeout expected for the given stayMs.
    struct SCase
    {
        const char* what;
        SNotice notice;
        int stayMs;
        QString body;
        QString category; // empty: no category hint
        int expireTimeout;
    };
    // Worked rows: "<3 &" becomes "&lt;3 &amp;" while quotes stay as they are. A stayMs of 0 gives
    // -1, and 1, 7000 and 15000 pass through unchanged. The colleague row sends only the name and
    // drops "ignored". An already escaped "a&amp;b" is escaped again to "a&amp;amp;b".
    const QList<SCase> cases = {
        {"chat, markup-like text", Notice(100, "room-7", "Kim Minsu", "See you at <3 & bring \"snacks\""),
         7000, "See you at &lt;3 &amp; bring \"snacks\"", "im.received", 7000},
        {"mail, two lines", Notice(2, "mail:1", "New mail", "Sender : Park", "Title : Q3 <draft>"), 0,
         "Sender : Park\nTitle : Q3 &lt;draft&gt;", "email.arrived", -1},
        {"memo without sender, an entity stays literal",
         Notice(3, "memo:2", "Memo <new>", "", "Title : a&amp;b"), 15000, "Title : a&amp;amp;b", "", 15000},
        {"colleague signing in: one line, the name", Notice(0, "u1", "Signed in", "Lee <b>", "ignored"), 1,
         "Lee &lt;b&gt;", "presence.online", 1},
        {"colleague signing out", Notice(0, "u1", "Signed out", "Lee"), 7000, "Lee", "presence.offline",
         7000},
        {"calendar", Notice(9, "cal:3", "Calendar", "a", "b"), 7000, "a\nb", "", 7000},
    };
    // Each case reads the last call only after the count has grown by one, so it never checks the
    // previous case's call by mistake.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SNotice notice = c.notice;
        notice.stayMs = c.stayMs;
        const int before = m_service.calls.size();
        m_notifier->ShowNotice(notice);
        ASSERT_TRUE(WaitCalls(before + 1));
        const SNotifyCall& call = m_service.calls.last();
        // Every call carries the same application name, icon and desktop-entry hint, whatever the
        // notice's kind.
        EXPECT_EQ(call.appName, "Orbelin Talk");
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.appIcon, "orbelintalk");
        EXPECT_EQ(call.summary, notice.title); // the summary is plain text by definition
        EXPECT_EQ(call.body, c.body);
        // Each notice offers just one action, "default", labelled "Open". The click tests below
        // rely on this.
        EXPECT_EQ(call.actions, (QStringList{"default", "Open"}));
        EXPECT_EQ(call.hints.value("desktop-entry").toString(), "orbelintalk");
        EXPECT_EQ(call.hints.value("category").toString(), c.category);
        // When no category is expected the hint must be absent, not merely present and empty.
        EXPECT_EQ(call.hints.contains("category"), !c.category.isEmpty());
        EXPECT_FALSE(call.image.has_value());
        EXPECT_EQ(call.expireTimeout, c.expireTimeout);
    }
}

// The chat notice sent in between does not break the chain, because only notices with
// replacesPrevious take part in replacing.
TEST_F(DesktopNotifier, ColleagueNoticeTakesThePlaceOfTheOneBefore)
{
    QSignalSpy clicked(m_notifier.get(), &CDesktopNotifier::clicked);
    m_notifier->ShowNotice(Colleague("Lee"));
    ASSERT_TRUE(WaitCalls(1));
    m_notifier->ShowNotice(Notice(100, "room-1", "Chat", "hi")); // stacks, replaces nothing
    ASSERT_TRUE(WaitCalls(2));
    m_notifier->ShowNotice(Colleague("Park", "Signed out"));
    ASSERT_TRUE(WaitCalls(3));

    // The id the fake service gave the first colleague notice is the one the third call must name
    // in replacesId.
    const uint colleagueId = m_service.calls[0].id;
    EXPECT_EQ(m_service.calls[0].replacesId, 0u);
    EXPECT_EQ(m_service.calls[1].replacesId, 0u);
    EXPECT_EQ(m_service.calls[2].replacesId, colleagueId);
    EXPECT_EQ(m_service.calls[2].body, "Park");

    // Once the desktop has closed it there is nothing to replace.
    m_service.EmitClosed(colleagueId);
    // Signals from one sender arrive in order: this click is seen after the close.
    m_service.EmitActionInvoked(m_service.calls[1].id, "default");
    // Seeing the click proves that the close signal sent before it has been handled as well.
    ASSERT_TRUE(WaitUntil([&] { return clicked.size() == 1; }, 5000));
    m_notifier->ShowNotice(Colleague("Choi"));
    ASSERT_TRUE(WaitCalls(4));
    // After the close, the notifier has no colleague id left, so Choi's notice asks to replace
    // nothing.
    EXPECT_EQ(m_service.calls[3].replacesId, 0u);
    // A notice in place of a closed one's is new; the next replaces it.
    m_notifier->ShowNotice(Colleague("Jung"));
    ASSERT_TRUE(WaitCalls(5));
    // Choi's notice got a fresh id, and Jung's notice now replaces that one.
    EXPECT_EQ(m_service.calls[4].replacesId, m_service.calls[3].id);
}

TEST_F(DesktopNotifier, ColleagueNoticesArrivingBeforeTheIdWaitAndReplaceIt)
{
    // While answers are held, the notifier never learns the id of the first colleague notice.
    m_service.SetHoldAnswers(true);
    m_notifier->ShowNotice(Colleague("Lee"));
    m_notifier->ShowNotice(Colleague("Park"));
    m_notifier->ShowNotice(Colleague("Choi"));
    // Only Lee's call has gone out; Park's and Choi's notices wait for the missing id.
    ASSERT_TRUE(WaitCalls(1));
    // A chat notice is not held up by them.
    m_notifier->ShowNotice(Notice(100, "room-1", "Chat", "hi"));
    ASSERT_TRUE(WaitCalls(2));
    EXPECT_EQ(m_service.calls[1].summary, "Chat");

    // Once the held answer is given, the waiting colleague notices collapse into a single call.
    // That call carries the newest name and replaces the first notice's id.
    m_service.SetHoldAnswers(false);
    m_service.AnswerHeld();
    ASSERT_TRUE(WaitCalls(3));
    EXPECT_EQ(m_service.calls[2].body, "Choi"); // the newest; the one between would flash by
    EXPECT_EQ(m_service.calls[2].replacesId, m_service.calls[0].id);

    // The marker memo shows that nothing else was queued: the fourth call is the marker, so Park's
    // notice was never sent.
    m_notifier->ShowNotice(Notice(3, "memo:1", "Marker"));
    ASSERT_TRUE(WaitCalls(4));
    EXPECT_EQ(m_service.calls[3].summary, "Marker");
}

// Only the two notices this notifier sent, clicked with the "default" action and signalled by the
// service's own connection, come back as clicks.
TEST_F(DesktopNotifier, ClickGivesBackKindAndKeyOfItsOwnNoticesOnly)
{
    QSignalSpy clicked(m_notifier.get(), &CDesktopNotifier::clicked);
    m_notifier->ShowNotice(Notice(100, "room-7", "Chat", "hi"));
    m_notifier->ShowNotice(Notice(2, "mail:123", "Mail", "a", "b"));
    ASSERT_TRUE(WaitCalls(2));
    const uint chatId = m_service.calls[0].id;
    const uint mailId = m_service.calls[1].id;

    // Another program on the bus sends the same signal: not the service's word.
    QDBusConnection other = m_bus.Connect();
    // Another connection sends the signal for a live id. It must still not count, because it does
    // not come from the service.
    FakeNotificationService::EmitFrom(other, mailId, "default");
    // A round trip on that connection puts its signal on the bus before what follows.
    other.interface()->isServiceRegistered("org.freedesktop.Notifications");

    m_service.EmitActionInvoked(chatId, "default");
    m_service.EmitActionInvoked(chatId, "reply");         // not an action we offered
    m_service.EmitActionInvoked(mailId + 100, "default"); // someone else's notice
    m_service.EmitActionInvoked(mailId, "default");
    ASSERT_TRUE(WaitUntil([&] { return clicked.size() >= 2; }, 5000));
    // After two clicks have been seen, draining events lets any wrongly accepted signal arrive
    // before the list is compared.
    DrainEvents();
    EXPECT_EQ(Clicks(clicked), (QList<Click>{{100, "room-7"}, {2, "mail:123"}}));
}

// Once the service reports a notice closed, a later click on its id gives nothing. A click on a
// notice that is still open still comes back.
TEST_F(DesktopNotifier, ClosedNoticeIsForgotten)
{
    QSignalSpy clicked(m_notifier.get(), &CDesktopNotifier::clicked);
    m_notifier->ShowNotice(Notice(100, "room-7", "Chat", "hi"));
    m_notifier->ShowNotice(Notice(3, "memo:9", "Memo", "x"));
    ASSERT_TRUE(WaitCalls(2));
    m_service.EmitClosed(m_service.calls[0].id);
    m_service.EmitActionInvoked(m_service.calls[0].id, "default");
    m_service.EmitActionInvoked(m_service.calls[1].id, "default");
    ASSERT_TRUE(WaitUntil([&] { return clicked.size() >= 1; }, 5000));
    DrainEvents();
    EXPECT_EQ(Clicks(clicked), (QList<Click>{{3, "memo:9"}}));
}

// The boundary is 64. With 63 or 64 notices shown the first one is still remembered; with 65 it
// has been pushed out.
TEST_F(DesktopNotifier, RemembersTheNewest64NoticesForClicks)
{
    struct SCase
    {
        int shown;
        bool firstStillClickable;
    };
    for (const SCase& c : {SCase{63, true}, SCase{64, true}, SCase{65, false}}) {
        SCOPED_TRACE(c.shown);
        // A fresh notifier for each case starts with nothing remembered. "before" offsets into the
        // call list that all cases share.
        auto notifier = MakeNotifier();
        QSignalSpy clicked(notifier.get(), &CDesktopNotifier::clicked);
        const int before = m_service.calls.size();
        for (int i = 0; i < c.shown; ++i)
            notifier->ShowNotice(Notice(3, QStringLiteral("memo:%1").arg(i), "Memo"));
        ASSERT_TRUE(WaitCalls(before + c.shown));
        m_service.EmitActionInvoked(m_service.calls[before].id, "default");
        m_service.EmitActionInvoked(m_service.calls.last().id, "default");
        const QString lastKey = QStringLiteral("memo:%1").arg(c.shown - 1);
        // The last notice's click is emitted after the first's, so once it has arrived, the first
        // click has also arrived if it was accepted.
        ASSERT_TRUE(WaitUntil([&] { return !clicked.isEmpty() && clicked.last().at(1) == lastKey; }, 5000));
        QList<Click> expected;
        if (c.firstStillClickable)
            expected << Click{3, "memo:0"};
        expected << Click{3, lastKey};
        EXPECT_EQ(Clicks(clicked), expected);
    }
}

TEST_F(DesktopNotifier, NothingIsSentWhileLocked)
{
    // The lock source is asked at each ShowNotice. Notices made while it returns true are dropped,
    // not held back.
    bool locked = true;
    m_notifier->SetLockedSource([&] { return locked; });
    m_notifier->ShowNotice(Notice(100, "room-1", "While locked", "secret"));
    m_notifier->ShowNotice(Colleague("Lee"));
    locked = false;
    m_notifier->ShowNotice(Colleague("Park"));
    m_notifier->ShowNotice(Notice(100, "room-1", "After", "hi"));
    // Calls from one connection arrive in order: a locked one would be first.
    ASSERT_TRUE(WaitCalls(2));
    DrainEvents();
    // Exactly two calls: neither locked notice was sent late. Lee's notice was never sent, so
    // Park's has nothing to replace.
    ASSERT_EQ(m_service.calls.size(), 2);
    EXPECT_EQ(m_service.calls[0].body, "Park");
    EXPECT_EQ(m_service.calls[0].replacesId, 0u);
    EXPECT_EQ(m_service.calls[1].summary, "After");
}

// The longer side is capped at 96 and the shape is kept. For example, 192x96 becomes 96x48 and
// 40x300 becomes 12x96 (40*96/300 is 12.8, which gives 12), while 95x30 is sent as it is.
TEST_F(DesktopNotifier, ColleaguePhotoTravelsAsRawImageOfAtMost96Pixels)
{
    TestDir dir;
    const QColor colour(10, 20, 200);
    const auto photo = [&](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.Path(QStringLiteral("%1x%2.png").arg(w).arg(h));
        EXPECT_TRUE(image.save(path));
        return path;
    };
    struct SCase
    {
        int width, height;
        int sentWidth, sentHeight;
    };
    const QList<SCase> cases = {
        {192, 96, 96, 48}, {96, 96, 96, 96}, {97, 97, 96, 96}, {95, 30, 95, 30}, {40, 300, 12, 96},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.width).arg(c.height).toStdString());
        SNotice notice = Colleague("Lee");
        // With replacesPrevious off, each case's colleague notice is sent as a new one.
        notice.replacesPrevious = false;
        notice.photoPath = photo(c.width, c.height);
        const int before = m_service.calls.size();
        m_notifier->ShowNotice(notice);
        ASSERT_TRUE(WaitCalls(before + 1));
        const auto& image = m_service.calls.last().image;
        ASSERT_TRUE(image.has_value());
        // The image travels as a D-Bus struct: width, height, row stride, alpha flag, bits per
        // sample, channels and the pixel bytes.
        EXPECT_EQ(image->signature, "(iiibiiay)");
        EXPECT_EQ(image->width, c.sentWidth);
        EXPECT_EQ(image->height, c.sentHeight);
        EXPECT_EQ(image->bitsPerSample, 8);
        ASSERT_EQ(image->channels, 4);
        EXPECT_TRUE(image->hasAlpha);
        // A row may be padded beyond four bytes per pixel, but the bytes cover exactly rowStride
        // times the height.
        EXPECT_GE(image->rowStride, c.sentWidth * 4);
        ASSERT_EQ(image->bytes.size(), qsizetype(image->rowStride) * c.sentHeight);
        // Red, green, blue, alpha in that order, in the first and the last pixel.
        const QByteArray rgba("\x0a\x14\xc8\xff", 4);
        EXPECT_EQ(image->bytes.left(4), rgba);
        // The last pixel starts at the start of the last row plus (width-1)*4 bytes. For 96x48
        // that is rowStride*47 + 380.
        EXPECT_EQ(image->bytes.mid(image->rowStride * (c.sentHeight - 1) + (c.sentWidth - 1) * 4, 4), rgba);
    }

    struct SNoImage
    {
        const char* what;
        int kind;
        QString path;
    };
    // In each of these cases no image is attached, yet the notice still goes out with its body.
    const QList<SNoImage> none = {
        {"no photo", 0, ""},
        {"missing file", 0, dir.Path("gone.png")},
        {"not a picture", 0, dir.Write("text.png", "just some text")},
        {"not a colleague notice", 100, photo(20, 20)},
    };
    for (const SNoImage& c : none) {
        SCOPED_TRACE(c.what);
        SNotice notice = Notice(c.kind, "k", "Title", "Lee");
        notice.photoPath = c.path;
        const int before = m_service.calls.size();
        m_notifier->ShowNotice(notice);
        ASSERT_TRUE(WaitCalls(before + 1));
        EXPECT_FALSE(m_service.calls.last().image.has_value());
        EXPECT_EQ(m_service.calls.last().body, "Lee");
    }
}

// Three notices go out while the service never answers. Only Lee's and the chat notice's calls
// arrive; Park's waits behind Lee's missing id.
TEST_F(DesktopNotifier, SilentServiceDoesNotHoldUpTheCaller)
{
    m_service.SetHoldAnswers(true);
    QElapsedTimer timer;
    timer.start();
    m_notifier->ShowNotice(Colleague("Lee"));
    m_notifier->ShowNotice(Notice(100, "room-1", "Chat", "hi"));
    m_notifier->ShowNotice(Colleague("Park"));
    // A call that waited for the answer would take the bus's time-out (seconds).
    EXPECT_LT(timer.elapsed(), 2000);
    ASSERT_TRUE(WaitCalls(2));
}

// Availability follows the service's name on the bus: losing it and getting it back each emit
// availabilityChanged, which makes two signals in all.
TEST_F(DesktopNotifier, AvailabilityFollowsTheServiceOnTheBus)
{
    EXPECT_TRUE(m_notifier->IsAvailable());
    QSignalSpy changed(m_notifier.get(), &CDesktopNotifier::availabilityChanged);
    ASSERT_TRUE(m_serviceBus.unregisterService("org.freedesktop.Notifications"));
    ASSERT_TRUE(WaitUntil([&] { return !m_notifier->IsAvailable(); }, 5000));
    ASSERT_TRUE(m_serviceBus.registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(WaitUntil([&] { return m_notifier->IsAvailable(); }, 5000));
    EXPECT_EQ(changed.size(), 2);
}

// With no service on the bus, availability becomes known as false, with exactly one
// availabilityChanged signal carrying false.
TEST(DesktopNotifierBus, NoServiceMeansUnavailableAndNoWait)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().isEmpty());
    CDesktopNotifier notifier(bus.Connect());
    QSignalSpy changed(&notifier, &CDesktopNotifier::availabilityChanged);
    ASSERT_TRUE(WaitUntil([&] { return notifier.IsAvailabilityKnown(); }, 5000));
    EXPECT_FALSE(notifier.IsAvailable());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_FALSE(changed[0][0].toBool());

    QElapsedTimer timer;
    timer.start();
    notifier.ShowNotice(Colleague("Lee"));
    // The second colleague notice is held until the first call fails, and that wait must not block
    // the caller.
    notifier.ShowNotice(Colleague("Park")); // waits for the first's (failed) answer
    EXPECT_LT(timer.elapsed(), 2000);
    DrainEvents();
}

TEST(DesktopNotifierBus, StartableServiceCountsAsAvailable)
{
    // The bus is told it can start this service on demand, so the service counts as available
    // although it is not running.
    PrivateSessionBus bus({"org.freedesktop.Notifications"});
    ASSERT_FALSE(bus.Address().isEmpty());
    CDesktopNotifier notifier(bus.Connect());
    ASSERT_TRUE(WaitUntil([&] { return notifier.IsAvailabilityKnown(); }, 5000));
    EXPECT_TRUE(notifier.IsAvailable());
}

TEST(DesktopNotifierBus, NoBusAtAllIsKnownUnavailableAtOnce)
{
    const QString name = QStringLiteral("test-no-bus");
    {
        // The connection fails at once, so availability is known immediately, and ShowNotice on it
        // must return without sending anything.
        CDesktopNotifier notifier(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus-socket"), name));
        EXPECT_TRUE(notifier.IsAvailabilityKnown());
        EXPECT_FALSE(notifier.IsAvailable());
        notifier.ShowNotice(Colleague("Lee"));
    }
    // The named connection is removed only after the notifier that uses it has been destroyed at
    // the end of the scope.
    QDBusConnection::disconnectFromBus(name);
}

// Automatic picks the desktop service on wayland, wayland-egl or offscreen, but only when it is
// available; on xcb it always picks popups. Desktop falls back to popups when the service is
// unavailable, and Off always gives None.
TEST(NoticeStyle, ChoosesWhereNoticesGo)
{
    using S = ENoticeStyle;
    using D = ENoticeDisplay;
    struct SCase
    {
        S style;
        const char* platform;
        bool desktopAvailable;
        D expected;
    };
    const QList<SCase> cases = {
        {S::Automatic, "xcb", true, D::Popup},
        {S::Automatic, "xcb", false, D::Popup},
        {S::Automatic, "wayland", true, D::Desktop},
        {S::Automatic, "wayland-egl", true, D::Desktop},
        {S::Automatic, "wayland", false, D::Popup},
        {S::Automatic, "offscreen", true, D::Desktop},
        {S::Automatic, "offscreen", false, D::Popup},
        {S::Popup, "xcb", true, D::Popup},
        {S::Popup, "wayland", true, D::Popup},
        {S::Desktop, "xcb", true, D::Desktop},
        {S::Desktop, "wayland", true, D::Desktop},
        {S::Desktop, "xcb", false, D::Popup},
        {S::Off, "xcb", true, D::None},
        {S::Off, "wayland", true, D::None},
        {S::Off, "offscreen", false, D::None},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " " << c.platform << " " << c.desktopAvailable);
        EXPECT_EQ(ChooseNoticeDisplay(c.style, QString::fromLatin1(c.platform), c.desktopAvailable),
                  c.expected);
    }
}

// The style is stored as a lowercase word and read back without regard to case, so "Desktop" gives
// Desktop. A missing, empty or unknown word gives Automatic.
TEST(NoticeStyle, StoredInTheUserSettingsAsAWord)
{
    TestDir dir;
    const QString path = dir.Path("user.ini");
    struct SCase
    {
        const char* stored; // nullptr: no value
        ENoticeStyle expected;
    };
    const QList<SCase> cases = {
        {nullptr, ENoticeStyle::Automatic}, {"automatic", ENoticeStyle::Automatic},
        {"popup", ENoticeStyle::Popup},     {"desktop", ENoticeStyle::Desktop},
        {"off", ENoticeStyle::Off},         {"Desktop", ENoticeStyle::Desktop},
        {"loud", ENoticeStyle::Automatic},  {"", ENoticeStyle::Automatic},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        QSettings settings(path, QSettings::IniFormat);
        // Clearing the file first means each case sees only its own stored value.
        settings.clear();
        if (c.stored)
            settings.setValue("Notices/Style", QString::fromLatin1(c.stored));
        EXPECT_EQ(LoadNoticeStyle(settings), c.expected);
    }
    for (ENoticeStyle style :
         {ENoticeStyle::Automatic, ENoticeStyle::Popup, ENoticeStyle::Desktop, ENoticeStyle::Off}) {
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.clear();
            SaveNoticeStyle(settings, style);
        }
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(LoadNoticeStyle(settings), style);
    }
    QSettings settings(path, QSettings::IniFormat);
    SaveNoticeStyle(settings, ENoticeStyle::Desktop);
    // The saved value is the lowercase word itself, not a number.
    EXPECT_EQ(settings.value("Notices/Style").toString(), "desktop");
}

} // namespace
