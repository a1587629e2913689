// Writing state as it changes and ending on signals: the delayed save's timing rules
// and the signal pipe, in this process.
#include "app/CDebouncedSave.h"
#include "app/CTermSignals.h"

#include "support/EventWait.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(DebouncedSave, ChangesWithinTheDelayAreWrittenOnceAfterIt)
{
    int writes = 0;
    CDebouncedSave save(40, [&writes] { ++writes; });
    save.Changed();
    save.Changed();
    save.Changed();
    EXPECT_EQ(writes, 0); // not at once
    EXPECT_TRUE(save.Pending());
    ASSERT_TRUE(WaitUntil([&] { return writes > 0; }, 5000));
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(save.Pending());
    DrainEvents();
    EXPECT_EQ(writes, 1);
}

TEST(DebouncedSave, AStreamOfChangesDoesNotPutTheWriteOff)
{
    int writes = 0;
    CDebouncedSave save(60, [&writes] { ++writes; });
    // A change every 10 ms, far more often than the delay: a save that waited for a
    // quiet moment would never come.
    QTimer stream;
    stream.setInterval(10);
    QObject::connect(&stream, &QTimer::timeout, &save, [&save] { save.Changed(); });
    stream.start();
    save.Changed();
    EXPECT_TRUE(WaitUntil([&] { return writes >= 2; }, 5000));
}

TEST(DebouncedSave, FlushWritesOnlyAWaitingChangeAndCancelDropsIt)
{
    int writes = 0;
    CDebouncedSave save(60 * 60 * 1000, [&writes] { ++writes; });
    save.Flush();
    EXPECT_EQ(writes, 0); // nothing changed, nothing written
    save.Changed();
    save.Flush();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(save.Pending());
    save.Flush();
    EXPECT_EQ(writes, 1);
    save.Changed();
    save.Cancel();
    save.Flush();
    EXPECT_EQ(writes, 1);
}

TEST(TermSignals, EachEndingSignalReachesTheEventLoop)
{
    CTermSignals termSignals;
    ASSERT_TRUE(termSignals.IsInstalled());
    QSignalSpy spy(&termSignals, &CTermSignals::terminationRequested);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ASSERT_EQ(::raise(signalNumber), 0);
    ASSERT_TRUE(WaitUntil([&] { return spy.size() == 3; }, 5000));
    EXPECT_EQ(spy[0][0].toInt(), SIGTERM);
    EXPECT_EQ(spy[1][0].toInt(), SIGINT);
    EXPECT_EQ(spy[2][0].toInt(), SIGHUP);
}

TEST(TermSignals, OneWatcherAtATimeAndTheOldHandlersComeBack)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    {
        CTermSignals first;
        ASSERT_TRUE(first.IsInstalled());
        CTermSignals second;
        EXPECT_FALSE(second.IsInstalled());
        struct sigaction now = {};
        sigaction(SIGHUP, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_IGN);
    }
    struct sigaction after = {};
    sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    // A watcher can be made again once the first has gone.
    {
        CTermSignals again;
        EXPECT_TRUE(again.IsInstalled());
    }
    sigaction(SIGHUP, &before, nullptr);
}

} // namespace
