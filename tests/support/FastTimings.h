#pragma once

#include "app/STimings.h"

// The session's intervals shortened so tests run in milliseconds; a test changes only
// the few it is about.
inline STimings FastTimings()
{
    STimings t;
    t.retryConnectMs = 20;
    t.silentLoginLimitMs = 300;
    t.keepAliveMs = 150;
    t.keepAliveAnswerMs = 100;
    t.timecardMs = 100000;
    t.idleCheckMs = 20;
    t.loginAnimationStepMs = 5;
    t.loginAnimationLimitMs = 200;
    t.roomReadCheckMs = 50;
    t.stateSaveDelayMs = 30;
    t.reminderGapMs = 40;
    t.reminderMinuteMs = 1000;
    t.guestWaitTickMs = 5;
    t.guestRoomDelayMs = 5;
    return t;
}
