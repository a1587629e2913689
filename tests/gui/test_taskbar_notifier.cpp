// The sliding popup: where it comes out, how it moves, how long it stays, what a click
// does, and that it draws what it is given as plain text inside its shape.
#include "ui/CNotifierMotion.h"
#include "ui/CTaskbarNotifier.h"

#include "support/LogCapture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <memory>

using namespace DLG_UI;

namespace {

// Skin image every notifier here loads. The window-flags test checks that it gives a 250 by 100
// window, and all geometry and drawing expectations below assume that size.
const QString kSkin = QStringLiteral(ORB_DATA_DIR "/image/notifier/taskbar_notifier.png");
// Photo used by the colleague-photo test. That test also uses a path beside it that does not
// exist, to check that the notice still shows without a photo.
const QString kPhoto = QStringLiteral(ORB_DATA_DIR "/company/photos/arvid.png");

// A 1280 x 800 screen with a 30 pixel panel along the bottom.
const QRect kScreen(0, 0, 1280, 800);
// Available area left by that bottom panel. MakeNotifier uses it by default, so most window tests
// place the popup on edge 3 with the panel's top at y 770.
const QRect kAboveBottomPanel(0, 0, 1280, 770);

// ---------------------------------------------------------------------------------------------------------
// Which edge

struct SEdgeCase
{
    // Label passed to SCOPED_TRACE, so a failing case names itself.
    const char* name;
    // Full screen geometry. Some cases offset it from the origin to stand for a second screen.
    QRect screen;
    // Area left after the panel. The panel rectangle is the part of the screen outside it.
    QRect available;
    // Expected panel as left, top, right and bottom edges, not as a position plus a size.
    SEdgeRect taskbar;
    // Expected edge code, as the case names show: 0 left, 1 top, 2 right, 3 bottom.
    int edge;
};

// TaskbarRect and TaskbarEdge are checked together: each panel comes from the screen minus the
// available area, then goes to the edge rule with the same screen. With no panel, the rectangle is
// a zero-height strip on the screen's bottom, such as {0, 800, 1280, 800}, and it still reads as
// bottom.
TEST(NotifierMotion, PanelRectangleAndEdgeFromTheScreen)
{
    // Example: the left panel's available area starts at x 60, so the panel spans x 0 to 60 over
    // the full 800 height and the edge is 0.
    const SEdgeCase cases[] = {
        {"bottom panel", kScreen, QRect(0, 0, 1280, 770), {0, 770, 1280, 800}, 3},
        {"top panel", kScreen, QRect(0, 30, 1280, 770), {0, 0, 1280, 30}, 1},
        {"left panel", kScreen, QRect(60, 0, 1220, 800), {0, 0, 60, 800}, 0},
        {"right panel", kScreen, QRect(0, 0, 1220, 800), {1220, 0, 1280, 800}, 2},
        {"no panel: along the bottom, no height", kScreen, kScreen, {0, 800, 1280, 800}, 3},
        // Screens that do not start at the origin are judged from their own corner.
        {"second screen, left panel",
         QRect(1280, 0, 1024, 768),
         QRect(1340, 0, 964, 768),
         {1280, 0, 1340, 768},
         0},
        {"screen below, top panel",
         QRect(0, 800, 1280, 800),
         QRect(0, 830, 1280, 770),
         {0, 800, 1280, 830},
         1},
        {"second screen, no panel",
         QRect(1280, 0, 1024, 768),
         QRect(1280, 0, 1024, 768),
         {1280, 768, 2304, 768},
         3},
    };
    for (const SEdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is computed from the case's own screen pair. The edge is then judged against
        // that same screen, so offset screens are measured from their own corner.
        const SEdgeRect taskbar = TaskbarRect(c.screen, c.available);
        // EXPECT_EQ needs SEdgeRect comparable with ==. The streamed fields print the actual
        // rectangle when the comparison fails.
        EXPECT_EQ(taskbar, c.taskbar)
            << taskbar.left << "," << taskbar.top << "," << taskbar.right << "," << taskbar.bottom;
        EXPECT_EQ(TaskbarEdge(taskbar, c.screen), c.edge);
    }
}

// One probe of the edge rule: a screen width, a panel rectangle and the edge expected from them.
// The loop fixes the screen height at 800.
struct SThresholdCase
{
    const char* name;
    int screenWidth;
    SEdgeRect taskbar;
    int edge;
};

// The rule is pinned at its boundaries. A left of 20 or more gives right. A right end more than 20
// pixels from the screen width, on either side, gives left; when both hold, as in the 499-wide
// row, the result is right. A width over 500 overrides both and gives horizontal. A horizontal
// panel with a top of 20 or less is top; otherwise it is bottom.
TEST(NotifierMotion, EdgeRuleAtItsThresholds)
{
    // Screens of 480 and 400 pixels keep every panel narrower than 500, so only the position counts.
    const SThresholdCase cases[] = {
        {"left 19 reaching the right end: horizontal", 480, {19, 770, 480, 800}, 3},
        {"left 20: vertical, on the right", 480, {20, 770, 480, 800}, 2},
        {"left 21: vertical, on the right", 480, {21, 770, 480, 800}, 2},
        {"right 19 short of the width: horizontal", 480, {0, 770, 461, 800}, 3},
        {"right 20 short of the width: horizontal", 480, {0, 770, 460, 800}, 3},
        {"right 21 short of the width: vertical, on the left", 480, {0, 770, 459, 800}, 0},
        {"right 19 past the width: horizontal", 400, {0, 770, 419, 800}, 3},
        {"right 21 past the width: vertical, on the left", 400, {0, 770, 421, 800}, 0},
        // Away from both ends, only the width makes it horizontal.
        {"499 wide", 1280, {300, 770, 799, 800}, 2},
        {"500 wide", 1280, {300, 770, 800, 800}, 2},
        {"501 wide", 1280, {300, 770, 801, 800}, 3},
        {"wider than 500 at the top", 1280, {300, 0, 900, 30}, 1},
        {"horizontal, top 19", 1280, {0, 19, 1280, 49}, 1},
        {"horizontal, top 20", 1280, {0, 20, 1280, 50}, 1},
        {"horizontal, top 21", 1280, {0, 21, 1280, 51}, 3},
        // A left beyond the screen counts as 0, which also shortens the width.
        {"negative left", 1280, {-40, 300, 470, 330}, 0},
    };
    for (const SThresholdCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the width varies between cases, so the distance of the right end is measured
        // against c.screenWidth.
        EXPECT_EQ(TaskbarEdge(c.taskbar, QRect(0, 0, c.screenWidth, 800)), c.edge);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Steps

struct SStepCase
{
    // Total time of the slide in milliseconds.
    int timeMs;
    // Base tick of the slide timer in milliseconds.
    int intervalMs;
    // Pixels the slide must cover.
    int length;
    // Expected timer period.
    int period;
    // Expected pixels moved on each tick.
    int increment;
};

// Every row fits this reading. Ticks are time / interval, at least 1 and at most length. The
// increment is length / ticks. The period is time / ticks, but never below the interval. Example:
// 2050 ms at 10 gives 205 ticks, capped to 100, so 1 pixel a tick every 2050 / 100 = 20 ms.
TEST(NotifierMotion, StepsFromTimeIntervalAndLength)
{
    // 7000 ms over 250 pixels: 700 ticks are capped to 250, so the period is 7000 / 250 = 28 ms at
    // 1 pixel each. 200 ms at a 1 ms tick: 200 ticks are capped to 100, giving a period of 2 ms.
    const SStepCase cases[] = {
        {1, 10, 100, 10, 100},  // 1 ms: one step
        {9, 10, 100, 10, 100},  // below the interval: one step
        {10, 10, 100, 10, 100}, // at the interval: one step
        {11, 10, 100, 11, 100}, // just above: one step of the whole time
        {200, 10, 100, 10, 5},  // twenty steps
        {300, 10, 100, 10, 3},  // 100 / 30 rounds down; the last step is clamped
        {333, 10, 100, 10, 3},  // 33 steps
        {2050, 10, 100, 20, 1}, // more ticks than pixels: one pixel a tick, longer ticks
        {5000, 10, 100, 50, 1}, // the length limits the steps
        {1000, 10, 250, 10, 2}, // a sideways slide of a 250 wide window
        {7000, 10, 250, 28, 1}, //
        {0, 10, 100, 10, 100},  // a disappear time of 0
        {200, 1, 100, 2, 1},    // a faster tick
    };
    for (const SStepCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.timeMs << " ms, tick " << c.intervalMs << ", " << c.length << " px");
        // Period and increment are checked separately, so a change to either one fails on its own
        // line.
        const SSlideSteps steps = SlideSteps(c.timeMs, c.intervalMs, c.length);
        EXPECT_EQ(steps.period, c.period);
        EXPECT_EQ(steps.increment, c.increment);
    }
}

// Rectangles for one edge. start is the zero-thickness strip the slide grows from; full is the
// window at rest.
struct SPlaceCase
{
    const char* name;
    int edge;
    SEdgeRect taskbar;
    QRect start;
    QRect full;
};

// SlideRect gives the window's rectangle after a number of slid pixels. At 0 it is a
// zero-thickness line on the panel's inner side. Every x sits 10 pixels left of flush. For the
// bottom panel, x = 1280 - 250 - 10 = 1020, and at full height the top is 770 - 100 = 670.
TEST(NotifierMotion, StartAndFullRectanglePerEdgeTenPixelsLeft)
{
    // The skin's size. Top and bottom edges slide the 100 height; left and right edges slide the
    // 250 width.
    const QSize window(250, 100);
    const SPlaceCase cases[] = {
        // Rises from the panel's top at its right end, 10 pixels in from that end.
        {"bottom", 3, {0, 770, 1280, 800}, QRect(1020, 770, 250, 0), QRect(1020, 670, 250, 100)},
        {"top", 1, {0, 0, 1280, 30}, QRect(1020, 30, 250, 0), QRect(1020, 30, 250, 100)},
        {"left", 0, {0, 0, 60, 800}, QRect(50, 700, 0, 100), QRect(50, 700, 250, 100)},
        {"right", 2, {1220, 0, 1280, 800}, QRect(1210, 700, 0, 100), QRect(960, 700, 250, 100)},
        {"no panel", 3, {0, 800, 1280, 800}, QRect(1020, 800, 250, 0), QRect(1020, 700, 250, 100)},
    };
    for (const SPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SlideLength picks the dimension that moves, which is also the length passed to
        // SlideSteps.
        EXPECT_EQ(SlideLength(c.edge, window), IsHorizontalEdge(c.edge) ? 100 : 250);
        EXPECT_EQ(SlideRect(c.edge, c.taskbar, window, 0), c.start);
        // Sliding the whole length must land exactly on the full rectangle, with no leftover or
        // overshoot.
        EXPECT_EQ(SlideRect(c.edge, c.taskbar, window, SlideLength(c.edge, window)), c.full);
    }
    // Half way out of a bottom panel: the top half of the window above the panel.
    EXPECT_EQ(SlideRect(3, {0, 770, 1280, 800}, window, 40), QRect(1020, 730, 250, 40));
    // Right panel, 40 pixels out: the window grows leftward from x 1210, so its left is 1210 - 40
    // = 1170 and its width is 40.
    EXPECT_EQ(SlideRect(2, {1220, 0, 1280, 800}, window, 40), QRect(1170, 700, 40, 100));
}

// ---------------------------------------------------------------------------------------------------------
// The window

SNotice Notice(int kind, const QString& title, const QString& line1, const QString& line2 = {})
{
    // The key is built from the kind, such as item-7, and the click test reads it back from the
    // clicked signal.
    SNotice n;
    n.kind = kind;
    n.key = QStringLiteral("item-%1").arg(kind);
    n.title = title;
    n.line1 = line1;
    n.line2 = line2;
    // At the 10 ms default tick, 200 ms over 100 pixels gives twenty ticks of 5 pixels. The
    // stepping tests count on this.
    n.appearMs = 200;
    n.stayMs = 7000;
    n.disappearMs = 200;
    return n;
}

// The screen comes from an injected source, so placement does not depend on the machine running
// the tests. The screen is always kScreen; only the available area varies.
std::unique_ptr<CTaskbarNotifier> MakeNotifier(QRect available = kAboveBottomPanel)
{
    auto notifier = std::make_unique<CTaskbarNotifier>(kSkin);
    notifier->SetDesktopSource([available] { return CTaskbarNotifier::SDesktop{kScreen, available}; });
    return notifier;
}

// Synthetic move at x 120 on the given row. The hover tests treat row 26 as the first row over the
// text.
void MoveMouse(QWidget* w, int y)
{
    // The global point is mapped through the widget, so handlers that read either position see the
    // same place.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, y), w->mapToGlobal(QPointF(120, y)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

void Leave(QWidget* w)
{
    // A bare Leave event clears hover without any move. StayOver then sees the pointer gone.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

void Release(QWidget* w, int y)
{
    // LeftButton is the button released; no buttons are held afterwards, as after a real left
    // release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(120, y), w->mapToGlobal(QPointF(120, y)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Brings a shown notice to full size by its own steps.
void SlideOut(CTaskbarNotifier& n)
{
    // Capped at 200 steps, so a slide that never finishes fails the assert instead of looping. The
    // longest slide used here, 250 pixels in steps of 2, needs 125.
    for (int i = 0; i < 200 && n.State() == CTaskbarNotifier::kAppearing; ++i)
        n.AppearStep();
    // An ASSERT in a void helper only returns from the helper. gtest records the failure, but the
    // caller carries on.
    ASSERT_EQ(n.State(), CTaskbarNotifier::kShowing);
}

TEST(TaskbarNotifier, IsAFramelessTopToolWindowThatTakesNoFocus)
{
    auto n = MakeNotifier();
    const Qt::WindowFlags flags = n->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // Together with the focus flag, this shows the popup without activating it, so keyboard focus
    // stays where it was.
    EXPECT_TRUE(n->testAttribute(Qt::WA_ShowWithoutActivating));
    // The size comes from the skin image, not from a fixed number.
    EXPECT_EQ(n->size(), QSize(250, 100)); // the skin's size
}

TEST(TaskbarNotifier, WalksFromAppearingThroughShowingAndHoverToHidden)
{
    auto n = MakeNotifier();
    n->ShowNotice(Notice(2, QStringLiteral("New mail"), QStringLiteral("Sender : Brana"),
                         QStringLiteral("Subject : Budget")));
    // ShowNotice starts appearing from a zero-height strip at the panel's top. Across this test
    // RunningTimer reads 1 while appearing, 2 while staying, 3 while disappearing and 0 once
    // hidden.
    EXPECT_EQ(n->State(), CTaskbarNotifier::kAppearing);
    EXPECT_TRUE(n->isVisible());
    EXPECT_EQ(n->Edge(), 3);
    EXPECT_EQ(n->SlideGeometry(), QRect(1020, 770, 250, 0));
    EXPECT_EQ(n->RunningTimer(), 1);
    // The appear timer runs at the 10 ms tick, not at the notice's 200 ms.
    EXPECT_EQ(n->RunningPeriod(), 10);

    // 200 ms at 10 ms ticks over 100 pixels: 5 pixels a tick, twenty ticks.
    for (int i = 1; i < 20; ++i)
        n->AppearStep();
    // After 19 ticks of 5 pixels the window is 95 tall, and its top is at 770 - 95 = 675.
    EXPECT_EQ(n->State(), CTaskbarNotifier::kAppearing);
    EXPECT_EQ(n->SlideGeometry(), QRect(1020, 675, 250, 95));
    // The twentieth tick reaches 100, switches to showing and starts the stay timer with the
    // notice's 7000 ms.
    n->AppearStep();
    EXPECT_EQ(n->State(), CTaskbarNotifier::kShowing);
    EXPECT_EQ(n->SlideGeometry(), QRect(1020, 670, 250, 100));
    // Once fully out, the real widget geometry matches the slide model.
    EXPECT_EQ(n->geometry(), QRect(1020, 670, 250, 100));
    EXPECT_EQ(n->RunningTimer(), 2);
    EXPECT_EQ(n->RunningPeriod(), 7000);

    // The pointer on the text holds it out, stay after stay.
    MoveMouse(n.get(), 60);
    // Row 60 is below the title strip, so the pointer counts as over the text.
    ASSERT_TRUE(n->IsMouseOver());
    for (int i = 0; i < 3; ++i) {
        // While hovered, each stay expiry keeps the state and the stay timer, so the popup stays
        // out as long as the pointer does.
        n->StayOver();
        EXPECT_EQ(n->State(), CTaskbarNotifier::kShowing);
        EXPECT_EQ(n->RunningTimer(), 2);
    }
    // Once it leaves, the next stay over sends it back.
    Leave(n.get());
    EXPECT_FALSE(n->IsMouseOver());
    // Without hover, the stay expiry starts the disappear timer at the 10 ms tick.
    n->StayOver();
    EXPECT_EQ(n->State(), CTaskbarNotifier::kDisappearing);
    EXPECT_EQ(n->RunningTimer(), 3);
    EXPECT_EQ(n->RunningPeriod(), 10);

    for (int i = 1; i < 20; ++i)
        n->DisappearStep();
    EXPECT_EQ(n->State(), CTaskbarNotifier::kDisappearing);
    // Disappearing mirrors appearing: 19 ticks leave 5 pixels with the top at 765.
    EXPECT_EQ(n->SlideGeometry(), QRect(1020, 765, 250, 5));
    n->DisappearStep();
    // The last tick hides the window, stops every timer and clears all three texts.
    EXPECT_EQ(n->State(), CTaskbarNotifier::kHidden);
    EXPECT_FALSE(n->isVisible());
    EXPECT_EQ(n->RunningTimer(), 0);
    EXPECT_TRUE(n->Title().isEmpty());
    EXPECT_TRUE(n->Line1().isEmpty());
    EXPECT_TRUE(n->Line2().isEmpty());
}

// With appearMs of 1 the step table gives one step of the whole 100 pixels, so a single tick
// finishes the slide.
TEST(TaskbarNotifier, OneMillisecondAppearIsOneStep)
{
    auto n = MakeNotifier();
    SNotice notice = Notice(4, QStringLiteral("Board"), QStringLiteral("Sender : Arvid"));
    notice.appearMs = 1;
    n->ShowNotice(notice);
    n->AppearStep();
    EXPECT_EQ(n->State(), CTaskbarNotifier::kShowing);
    EXPECT_EQ(n->SlideGeometry(), QRect(1020, 670, 250, 100));
}

TEST(TaskbarNotifier, SidePanelSlidesSideways)
{
    // The available area ends at x 1220, so the panel is a 60-wide strip on the right and the edge
    // is 2.
    auto n = MakeNotifier(QRect(0, 0, 1220, 800)); // a panel on the right
    SNotice notice = Notice(5, QStringLiteral("Approval"), QStringLiteral("Sender : Arvid"));
    notice.appearMs = 1000; // 250 pixels in 100 ticks of 2
    n->ShowNotice(notice);
    EXPECT_EQ(n->Edge(), 2);
    // 1000 ms at 10 ms is 100 ticks, and 250 / 100 gives 2 pixels a tick.
    EXPECT_EQ(n->AppearMotion(), (SSlideSteps{10, 2}));
    EXPECT_EQ(n->SlideGeometry(), QRect(1210, 700, 0, 100));
    n->AppearStep();
    // First tick: 2 wide, with the left moved from 1210 to 1208, because the window grows
    // leftward.
    EXPECT_EQ(n->SlideGeometry(), QRect(1208, 700, 2, 100));
    SlideOut(*n);
    // At rest: 1220 - 10 - 250 = 960.
    EXPECT_EQ(n->geometry(), QRect(960, 700, 250, 100));
}

// The notifier's own timers drive the whole slide here, with no manual steps.
TEST(TaskbarNotifier, RealTimersRunTheWholeSlide)
{
    auto n = MakeNotifier();
    // A 1 ms tick with 1 ms timings lets the real event loop reach hidden well inside the 5 second
    // bound that qWaitFor sets.
    n->SetStepInterval(1);
    SNotice notice = Notice(2, QStringLiteral("Mail"), QStringLiteral("Sender : Brana"));
    notice.appearMs = 1;
    notice.stayMs = 1;
    notice.disappearMs = 1;
    n->ShowNotice(notice);
    EXPECT_TRUE(n->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return n->State() == CTaskbarNotifier::kHidden; }, 5000));
    EXPECT_FALSE(n->isVisible());
}

// Hover is recomputed on every move. Rows up to 25 give the arrow, rows from 26 the pointing hand.
// Going back to 25 at the end shows that both hover and cursor are dropped again.
TEST(TaskbarNotifier, HoverStartsAtRow26WithHandCursor)
{
    auto n = MakeNotifier();
    n->ShowNotice(Notice(2, QStringLiteral("Mail"), QStringLiteral("Sender : Brana")));
    SlideOut(*n);
    const struct
    {
        int y;
        bool over;
        Qt::CursorShape cursor;
    } rows[] = {{5, false, Qt::ArrowCursor},        {25, false, Qt::ArrowCursor},
                {26, true, Qt::PointingHandCursor}, {27, true, Qt::PointingHandCursor},
                {90, true, Qt::PointingHandCursor}, {25, false, Qt::ArrowCursor}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.y);
        MoveMouse(n.get(), row.y);
        EXPECT_EQ(n->IsMouseOver(), row.over);
        EXPECT_EQ(n->cursor().shape(), row.cursor);
    }
}

// A release anywhere starts the slide back. clicked is emitted only from row 25 down and carries
// the notice's kind and key; rows up to 24 count as the title strip.
TEST(TaskbarNotifier, ClickSlidesAwayAndOnlyBelowTheTitleStripOpens)
{
    const struct
    {
        int y;
        bool opens;
    } rows[] = {{2, false}, {23, false}, {24, false}, {25, true}, {60, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.y);
        // A fresh notifier and spy for each row, so each spy sees only its own click.
        auto n = MakeNotifier();
        QSignalSpy clicked(n.get(), &CTaskbarNotifier::clicked);
        n->ShowNotice(Notice(7, QStringLiteral("To-do"), QStringLiteral("Sender : Arvid")));
        SlideOut(*n);
        Release(n.get(), row.y);
        EXPECT_EQ(n->State(), CTaskbarNotifier::kDisappearing);
        EXPECT_EQ(n->RunningTimer(), 3);
        ASSERT_EQ(clicked.count(), row.opens ? 1 : 0);
        if (row.opens) {
            // The first argument is the kind and the second the key Notice built, item-7.
            EXPECT_EQ(clicked.at(0).at(0).toInt(), 7);
            EXPECT_EQ(clicked.at(0).at(1).toString(), QStringLiteral("item-7"));
        }
    }
}

// A click mid-slide switches to disappearing from the current size. Ten ticks of 5 have made the
// window 50 tall, and ten disappear ticks then empty it.
TEST(TaskbarNotifier, ClickWhileAppearingStopsTheGrowth)
{
    auto n = MakeNotifier();
    n->ShowNotice(Notice(2, QStringLiteral("Mail"), QStringLiteral("Sender : Brana")));
    for (int i = 0; i < 10; ++i)
        n->AppearStep();
    Release(n.get(), 40);
    EXPECT_EQ(n->State(), CTaskbarNotifier::kDisappearing);
    EXPECT_EQ(n->RunningTimer(), 3);
    // Once disappearing, AppearStep must not grow the window, so the height stays 50.
    n->AppearStep(); // a tick already queued changes nothing
    EXPECT_EQ(n->SlideGeometry().height(), 50);
    for (int i = 0; i < 10; ++i)
        n->DisappearStep();
    EXPECT_EQ(n->State(), CTaskbarNotifier::kHidden);
}

// A new notice is handled according to the current state: appearing keeps growing, showing
// restarts the stay, disappearing jumps back to full size.
TEST(TaskbarNotifier, ShowWhileOutTakesTheNewContent)
{
    auto n = MakeNotifier();
    // Appearing: it keeps growing with the new texts.
    n->ShowNotice(Notice(2, QStringLiteral("First"), QStringLiteral("one")));
    n->AppearStep();
    // While appearing, only the texts change: timer 1 keeps running and the height stays at 5 from
    // the one tick.
    n->ShowNotice(Notice(3, QStringLiteral("Second"), QStringLiteral("two")));
    EXPECT_EQ(n->State(), CTaskbarNotifier::kAppearing);
    EXPECT_EQ(n->RunningTimer(), 1);
    EXPECT_EQ(n->SlideGeometry().height(), 5);
    EXPECT_EQ(n->Title(), QStringLiteral("Second"));

    // Showing: it stays a new stay.
    SlideOut(*n);
    SNotice third = Notice(4, QStringLiteral("Third"), QStringLiteral("three"));
    third.stayMs = 3000;
    // While showing, the stay restarts with this notice's own 3000 ms.
    n->ShowNotice(third);
    EXPECT_EQ(n->State(), CTaskbarNotifier::kShowing);
    EXPECT_EQ(n->RunningTimer(), 2);
    EXPECT_EQ(n->RunningPeriod(), 3000);
    EXPECT_EQ(n->Title(), QStringLiteral("Third"));
    EXPECT_EQ(n->Key(), QStringLiteral("item-4"));

    // Disappearing: back out at full size and showing again.
    n->StayOver();
    // There was no hover, so StayOver started the slide back. Two ticks have shrunk the window to
    // 90.
    n->DisappearStep();
    n->DisappearStep();
    ASSERT_EQ(n->State(), CTaskbarNotifier::kDisappearing);
    // While disappearing, a new notice returns to the full rectangle and restarts the stay with
    // its 7000 ms.
    n->ShowNotice(Notice(5, QStringLiteral("Fourth"), QStringLiteral("four")));
    EXPECT_EQ(n->State(), CTaskbarNotifier::kShowing);
    EXPECT_EQ(n->RunningTimer(), 2);
    EXPECT_EQ(n->RunningPeriod(), 7000);
    EXPECT_EQ(n->SlideGeometry(), QRect(1020, 670, 250, 100));
    EXPECT_EQ(n->Title(), QStringLiteral("Fourth"));
    EXPECT_EQ(n->Line1(), QStringLiteral("four"));
}

TEST(TaskbarNotifier, NothingShowsWhileLocked)
{
    auto n = MakeNotifier();
    bool locked = true;
    // The lock source is read when ShowNotice is called. While it returns true the notice does not
    // show, and its texts are not kept.
    n->SetLockedSource([&] { return locked; });
    n->ShowNotice(Notice(0, QStringLiteral("LOGIN"), QStringLiteral("Arvid")));
    EXPECT_EQ(n->State(), CTaskbarNotifier::kHidden);
    EXPECT_FALSE(n->isVisible());
    EXPECT_EQ(n->RunningTimer(), 0);
    EXPECT_TRUE(n->Title().isEmpty());

    locked = false;
    // After unlocking, the same notice must be sent again to appear.
    n->ShowNotice(Notice(0, QStringLiteral("LOGIN"), QStringLiteral("Arvid")));
    EXPECT_EQ(n->State(), CTaskbarNotifier::kAppearing);
    EXPECT_TRUE(n->isVisible());
}

TEST(TaskbarNotifier, SelfDeletingNoticeGoesAwayAfterSlidingBackOnly)
{
    // Both are released from unique_ptr because one may delete itself. QPointer becomes null once
    // the deferred deletion has run.
    QPointer<CTaskbarNotifier> own = MakeNotifier().release();
    QPointer<CTaskbarNotifier> kept = MakeNotifier().release();
    own->SetSelfDeleting(true);
    for (CTaskbarNotifier* n : {own.data(), kept.data()}) {
        SNotice notice = Notice(8, QStringLiteral("Circular"), QStringLiteral("Sender : Brana"));
        notice.appearMs = 1;
        notice.disappearMs = 1;
        n->ShowNotice(notice);
        n->AppearStep();
        n->StayOver();
    }
    // Flushing deferred deletions mid-slide shows that no deletion has been queued yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(own.isNull()); // still out until it has slid back
    // With a 1 ms disappear time, one tick hides both. Only own should now have a deletion
    // pending.
    own->DisappearStep();
    kept->DisappearStep();
    // A notice arriving before the deletion does not bring back a window about to go.
    own->ShowNotice(Notice(8, QStringLiteral("Late"), QStringLiteral("Sender : Arvid")));
    EXPECT_EQ(own->State(), CTaskbarNotifier::kHidden);
    EXPECT_FALSE(own->isVisible());
    // The second flush removes own. kept is not self-deleting, so it stays hidden and is deleted
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(own.isNull());
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(kept->State(), CTaskbarNotifier::kHidden);
    delete kept.data();
}

// The panel rectangle is logged only at the detail level, as left, right, top, bottom:
// 0,1280,770,800 for the bottom panel. At the events level no line mentions it.
TEST(TaskbarNotifier, PanelRectangleIsADebugDetailOnly)
{
    {
        LogCapture details(LogCapture::Level::Details);
        auto n = MakeNotifier();
        n->ShowNotice(Notice(2, QStringLiteral("Mail"), QStringLiteral("Sender : Brana")));
        EXPECT_TRUE(details.Has(QStringLiteral("[MESS]rcTaskbar: 0,1280,770,800")))
            << details.Lines().join('\n').toStdString();
    }
    {
        LogCapture events(LogCapture::Level::Events);
        auto n = MakeNotifier();
        n->ShowNotice(Notice(2, QStringLiteral("Mail"), QStringLiteral("Sender : Brana")));
        EXPECT_TRUE(events.Matching(QStringLiteral("rcTaskbar")).isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

// Columns and rows where two pictures of the same size differ, inside an area.
struct SInk
{
    // Sentinels let the first differing pixel set all four bounds. With no difference left stays
    // above right, so callers check Any() before using the bounds.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    int count = 0;
    bool Any() const { return count > 0; }
    // The bounds are inclusive, hence the +1: columns 5 to 9 give a width of 5.
    int Width() const { return right - left + 1; }
};

// Scans only area, which must lie inside both images. Equal pixels outside it are ignored.
SInk Difference(const QImage& a, const QImage& b, const QRect& area)
{
    SInk ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ink.left = qMin(ink.left, x);
                ink.right = qMax(ink.right, x);
                ink.top = qMin(ink.top, y);
                ink.bottom = qMax(ink.bottom, y);
                ++ink.count;
            }
    return ink;
}

// Shows the notice, slides it fully out step by step, and grabs the widget as RGB32 so the pixel
// comparisons ignore alpha.
QImage Picture(CTaskbarNotifier& n, const SNotice& notice)
{
    n.ShowNotice(notice);
    SlideOut(n);
    return n.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Each text is compared with a baseline that has an empty first line, inside the area where the
// first line is drawn. The ink width matches the advance of the raw string, so tags and entities
// are printed as written, not interpreted.
TEST(TaskbarNotifier, TextsAreDrawnAsPlainTextNotMarkup)
{
    const QString texts[] = {
        QStringLiteral("<b>WWWW</b>"),
        QStringLiteral("&lt;&lt;&lt;&lt;"),
        QStringLiteral("<img src=\"x.png\">Hi"),
        QStringLiteral("<a href=\"http://x\">link</a>"),
    };
    const QRect upper(5, 40, 235, 30);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        auto n = MakeNotifier();
        // The second line is a single space, which draws no visible ink, so the baseline has
        // nothing in the upper area.
        const QImage empty = Picture(*n, Notice(6, QString(), QString(), QStringLiteral(" ")));
        auto m = MakeNotifier();
        const QImage drawn = Picture(*m, Notice(6, QString(), text));
        const SInk ink = Difference(empty, drawn, upper);
        ASSERT_TRUE(ink.Any());
        // The literal characters, tags and all, in the normal font.
        const int advance = QFontMetrics(QApplication::font()).horizontalAdvance(text);
        // The tolerance of 4 covers antialiasing and side bearings at the ends of the ink.
        EXPECT_NEAR(ink.Width(), advance, 4);
        // Centred on the rectangle.
        EXPECT_NEAR((ink.left + ink.right) / 2.0, 122, 3);
    }
}

// A title of eight repeats must be cut short. Its ink reaches past x 210 in the title band, yet
// nothing changes in the 20-pixel band from x 230 to the right edge.
TEST(TaskbarNotifier, LongTitleStaysInsideItsRectangle)
{
    auto a = MakeNotifier();
    const QImage none = Picture(*a, Notice(2, QString(), QStringLiteral("x")));
    auto b = MakeNotifier();
    const QImage long_ =
        Picture(*b, Notice(2, QStringLiteral("Quarterly figures ").repeated(8), QStringLiteral("x")));
    // Columns 100 to 229 and rows 10 to 29: the title band, short of the right edge.
    const SInk inside = Difference(none, long_, QRect(100, 10, 130, 20));
    const SInk outside = Difference(none, long_, QRect(230, 0, 20, 100));
    EXPECT_TRUE(inside.Any());
    EXPECT_GE(inside.right, 210); // filled to the end, with the ellipsis
    EXPECT_FALSE(outside.Any());
    EXPECT_GE(inside.left, 100);
}

TEST(TaskbarNotifier, LinesOfAGroupwareNoticeGoIntoTheirRectangles)
{
    auto a = MakeNotifier();
    const QImage none = Picture(*a, Notice(2, QString(), QString(), QStringLiteral(" ")));
    auto b = MakeNotifier();
    const QImage twoLines =
        Picture(*b, Notice(2, QString(), QStringLiteral("Sender"), QStringLiteral("Subject")));
    auto c = MakeNotifier();
    const QImage onlySecond = Picture(*c, Notice(2, QString(), QString(), QStringLiteral("Subject")));
    // Rows 26 and down cover both text lines and leave out the title strip.
    const QRect all(0, 26, 250, 74);
    const SInk both = Difference(none, twoLines, all);
    const SInk second = Difference(none, onlySecond, all);
    // Two lines, one centred about y 55 and one about y 75; a lone second line takes the upper place.
    EXPECT_LT(both.top, 55);
    EXPECT_GT(both.bottom, 75);
    EXPECT_LT(second.top, 55);
    // A lone second line ends above y 70, so it was drawn in the first line's place, not lower
    // down.
    EXPECT_LT(second.bottom, 70);
}

TEST(TaskbarNotifier, HoveredTextIsBlueAndUnderlined)
{
    auto plain = MakeNotifier();
    const QImage none = Picture(*plain, Notice(3, QString(), QString(), QStringLiteral(" ")));
    auto a = MakeNotifier();
    const QImage normal = Picture(*a, Notice(3, QString(), QStringLiteral("Mail ready")));
    auto b = MakeNotifier();
    b->ShowNotice(Notice(3, QString(), QStringLiteral("Mail ready")));
    SlideOut(*b);
    // Hover needs the window fully out and the pointer below the title strip, at row 60 as in the
    // walk-through test.
    MoveMouse(b.get(), 60);
    const QImage hovered = b->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QRect upper(5, 40, 235, 30);
    // The pixel with the lowest gray value in the upper line stands for the text's ink colour.
    const auto darkest = [&](const QImage& image) {
        QRgb best = qRgb(255, 255, 255);
        for (int y = upper.top(); y <= upper.bottom(); ++y)
            for (int x = upper.left(); x <= upper.right(); ++x)
                if (qGray(image.pixel(x, y)) < qGray(best))
                    best = image.pixel(x, y);
        return best;
    };
    const QRgb ink = darkest(normal);
    // Normal text is dark: no channel above 90.
    EXPECT_LT(qMax(qRed(ink), qMax(qGreen(ink), qBlue(ink))), 90);
    const QRgb blue = darkest(hovered);
    // Hovered text is blue: low red and green, high blue.
    EXPECT_LT(qRed(blue), 60);
    EXPECT_LT(qGreen(blue), 60);
    EXPECT_GT(qBlue(blue), 140);

    // The underline: one unbroken run of ink across nearly the whole text.
    const auto longestRow = [&](const QImage& image) {
        const SInk all = Difference(none, image, upper);
        int longest = 0;
        for (int y = all.top; y <= all.bottom; ++y) {
            int run = 0;
            for (int x = all.left; x <= all.right; ++x) {
                run = none.pixel(x, y) != image.pixel(x, y) ? run + 1 : 0;
                longest = qMax(longest, run);
            }
        }
        return std::pair(longest, all.Width());
    };
    const auto [normalRow, normalWidth] = longestRow(normal);
    const auto [hoverRow, hoverWidth] = longestRow(hovered);
    // Without an underline, the gaps between letters keep every run below six tenths of the width.
    EXPECT_LT(normalRow, normalWidth * 6 / 10);
    EXPECT_GE(hoverRow, hoverWidth * 9 / 10);
}

TEST(TaskbarNotifier, ColleaguePhotoIsStretchedIntoItsBox)
{
    auto a = MakeNotifier();
    const QImage without = Picture(*a, Notice(0, QStringLiteral("LOGIN"), QStringLiteral("Arvid")));
    // HasPhoto is false when no photo path was given.
    EXPECT_FALSE(a->HasPhoto());
    auto b = MakeNotifier();
    SNotice withPhoto =
        Notice(0, QStringLiteral("LOGIN"), QStringLiteral("Arvid"), QStringLiteral("ignored"));
    withPhoto.photoPath = kPhoto;
    const QImage with = Picture(*b, withPhoto);
    EXPECT_TRUE(b->HasPhoto());
    EXPECT_TRUE(b->Line2().isEmpty()); // a colleague notice has no second line

    // The photo's ink must stay inside the box from x 7 to 63 and y 30 to 79, which is 57 by 50
    // pixels. More than half of it must change.
    const SInk photo = Difference(without, with, QRect(0, 0, 250, 100));
    ASSERT_TRUE(photo.Any());
    EXPECT_GE(photo.left, 7);
    EXPECT_GE(photo.top, 30);
    EXPECT_LE(photo.right, 63);
    EXPECT_LE(photo.bottom, 79);
    // Most of the box is covered: stretched, not drawn at its own size in a corner.
    EXPECT_GT(photo.count, 57 * 50 / 2);

    // A photo that does not load is left out; the notice still shows.
    auto c = MakeNotifier();
    SNotice missing = withPhoto;
    // A path that does not exist. The picture must equal the no-photo one everywhere and HasPhoto
    // must be false.
    missing.photoPath = QStringLiteral(ORB_DATA_DIR "/company/photos/nobody-here.png");
    const QImage blank = Picture(*c, missing);
    EXPECT_FALSE(c->HasPhoto());
    EXPECT_FALSE(Difference(without, blank, QRect(0, 0, 250, 100)).Any());

    // The name is centred in its own box right of the photo.
    auto d = MakeNotifier();
    const QImage nameless = Picture(*d, Notice(0, QStringLiteral("LOGIN"), QString()));
    // Comparing kind 0 with and without a first line isolates the name's ink, inside rows 26 and
    // down.
    const SInk name = Difference(nameless, without, QRect(0, 26, 250, 74));
    ASSERT_TRUE(name.Any());
    EXPECT_GE(name.left, 72);
    EXPECT_NEAR((name.left + name.right) / 2.0, 155.5, 3);
    // The name stays within rows 50 to 70 and starts at x 72 or later, right of the photo box.
    EXPECT_GE(name.top, 50);
    EXPECT_LE(name.bottom, 70);
}

TEST(TaskbarNotifier, SkinShapeCutsTheCornersAndBlackPixels)
{
    auto n = MakeNotifier();
    // The mask is built from the skin: its transparent corners are cut and the interior, out to 3
    // pixels from each edge, is kept.
    const QRegion mask = n->mask();
    ASSERT_FALSE(mask.isEmpty());
    for (QPoint corner : {QPoint(0, 0), QPoint(249, 0), QPoint(0, 99), QPoint(249, 99), QPoint(1, 1)}) {
        SCOPED_TRACE(testing::Message() << corner.x() << "," << corner.y());
        EXPECT_FALSE(mask.contains(corner));
    }
    for (QPoint inside : {QPoint(125, 3), QPoint(125, 50), QPoint(3, 50), QPoint(246, 50), QPoint(125, 97)}) {
        SCOPED_TRACE(testing::Message() << inside.x() << "," << inside.y());
        EXPECT_TRUE(mask.contains(inside));
    }

    // A skin without alpha is cut by its black pixels.
    QImage opaque(40, 20, QImage::Format_RGB32);
    opaque.fill(qRgb(200, 210, 230));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            opaque.setPixel(x, y, qRgb(0, 0, 0));
    // A value of 1 is not pure black, so only exactly black pixels are cut.
    opaque.setPixel(20, 10, qRgb(1, 1, 1)); // nearly black stays
    // SetSkin resizes the window to the new image, 40 by 20, and rebuilds the mask from it.
    n->SetSkin(opaque);
    EXPECT_EQ(n->size(), QSize(40, 20));
    EXPECT_FALSE(n->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(n->mask().contains(QPoint(4, 4)));
    EXPECT_TRUE(n->mask().contains(QPoint(5, 4)));
    EXPECT_TRUE(n->mask().contains(QPoint(20, 10)));
    EXPECT_TRUE(n->mask().contains(QPoint(39, 19)));
}

} // namespace
