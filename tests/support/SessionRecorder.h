#pragma once

#include "app/CSessionController.h"

#include "EventWait.h"

#include <QList>
#include <QObject>

// What a session went through, from its own signals: every state it entered and every
// job it handled, in order. Tests wait on these instead of on log lines.
class SessionRecorder : public QObject
{
public:
    using State = CSessionController::EState;

    explicit SessionRecorder(CSessionController& session)
    {
        connect(&session, &CSessionController::stateChanged, this, [this](State state) { states << state; });
        connect(&session, &CSessionController::jobHandled, this, [this](int job) { jobs << job; });
        connect(&session, &CSessionController::directoryLoaded, this, [this] { ++directoryLoads; });
    }
    int Entered(State state) const { return int(states.count(state)); }
    int Handled(COM_TXT::EJob job) const { return int(jobs.count(int(job))); }
    // Waits until the session has entered the state this many times since recording began.
    bool WaitEntered(State state, int times = 1, int boundMs = 10000) const
    {
        return WaitUntil([&] { return Entered(state) >= times; }, boundMs);
    }
    bool WaitHandled(COM_TXT::EJob job, int times = 1, int boundMs = 10000) const
    {
        return WaitUntil([&] { return Handled(job) >= times; }, boundMs);
    }
    bool WaitDirectoryLoads(int times = 1, int boundMs = 10000) const
    {
        return WaitUntil([&] { return directoryLoads >= times; }, boundMs);
    }
    void Clear()
    {
        states.clear();
        jobs.clear();
        directoryLoads = 0;
    }

    QList<State> states;
    QList<int> jobs;
    int directoryLoads = 0;
};
