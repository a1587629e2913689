#pragma once

#include "integrations/CChildProgram.h"

#include <QList>
#include <QPointer>

// A stand-in for a child program: it records what it was started with and stopped,
// and the test makes it say started, print lines or end.
class CRecordedChildProgram : public CChildProgram
{
public:
    struct SRun
    {
        QString program;
        QStringList arguments;
    };

    void Start(const QString& program, const QStringList& arguments) override
    {
        run = {program, arguments};
        running = true;
        ++starts;
    }
    void Stop(int) override { ++stops; }
    bool IsRunning() const override { return running; }

    // What the real program would do.
    void SayStarted() { emit started(); }
    void Print(const QString& line) { emit outputLine(line); }
    void End(int exitCode, bool crashed = false)
    {
        running = false;
        emit finished(exitCode, crashed);
    }
    void FailToStart(const QString& why)
    {
        running = false;
        emit failedToStart(why);
    }

    SRun run;
    bool running = false;
    int starts = 0;
    int stops = 0;
};

// Hands out recorded stand-ins and keeps track of them (in creation order; one that was
// destroyed shows as null).
struct SRecordedPrograms
{
    QList<QPointer<CRecordedChildProgram>> made;

    ChildProgramFactory Factory()
    {
        return [this] {
            auto program = std::make_unique<CRecordedChildProgram>();
            made.append(program.get());
            return std::unique_ptr<CChildProgram>(std::move(program));
        };
    }
    CRecordedChildProgram* Last() const { return made.isEmpty() ? nullptr : made.back().data(); }
};
