#pragma once

// Every interval the session runs by, in milliseconds, with the values users get.
// Tests shrink them so no test waits for real seconds.
struct STimings
{
    int retryConnectMs = 1000;         // after a failed connection attempt
    int silentLoginLimitMs = 10000;    // a silent login without an answer logs out
    int keepAliveMs = 30000;           // ALARM/LIVE while online
    int keepAliveAnswerMs = 5000;      // ... and how long its answer may take
    int timecardMs = 30 * 60 * 1000;   // ALARM/TIMECARD while online
    int idleCheckMs = 1000;            // idle time, lock and notice checks
    int loginAnimationStepMs = 50;     // one frame of the login animation
    int loginAnimationLimitMs = 10000; // the animation stops (the login goes on)
    int roomReadCheckMs = 2000;        // a room window acknowledges what it showed
    int stateSaveDelayMs = 3000;       // the talk list and the tree's state reach the disk after a change
    int reminderGapMs = 5300;          // between two unread-item reminders
    int reminderMinuteMs = 60000;      // the minute the reminders' repeat interval counts in
    int guestWaitTickMs = 500;         // one step of a waiting visitor's animation
    int guestRoomDelayMs = 500;        // a taken visitor's room opens this long after the directory
};
