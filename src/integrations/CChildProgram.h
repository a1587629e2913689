#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;

// A program the messenger starts and watches while it runs (a media engine, a screen
// sharer, a viewer): started with a list of arguments, never through a shell; its
// output arrives line by line; it ends on its own or when asked.
//
// The integrations use programs only through this class and a factory, so that tests
// put a recording stand-in in the program's place (see CRecordedChildProgram in the
// tests' support folder).
class CChildProgram : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CChildProgram() override = default;

    // Starts the program; failures arrive as failedToStart().
    virtual void Start(const QString& program, const QStringList& arguments) = 0;
    // Asks the program to end (SIGTERM), then ends it after the grace time.
    virtual void Stop(int graceMs = 2000) = 0;
    virtual bool IsRunning() const = 0;

    // The program named by itself when it is found on PATH (or the path as given when it
    // is absolute and executable); empty when it is not installed.
    static QString Find(const QString& nameOrPath);

signals:
    void started();
    void failedToStart(const QString& why);
    // One line of its standard output or standard error, without the line break.
    void outputLine(const QString& line);
    // It ended: exitCode is meaningful when crashed is false.
    void finished(int exitCode, bool crashed);
};

// What makes child programs: the real one by default, a stand-in in tests.
using ChildProgramFactory = std::function<std::unique_ptr<CChildProgram>()>;

// A child program run by QProcess.
class CProcessChildProgram : public CChildProgram
{
    Q_OBJECT
public:
    explicit CProcessChildProgram(QObject* parent = nullptr);
    ~CProcessChildProgram() override;

    void Start(const QString& program, const QStringList& arguments) override;
    void Stop(int graceMs = 2000) override;
    bool IsRunning() const override;

    static ChildProgramFactory Factory();

private:
    void ReadLines(bool errorChannel);

    QProcess* m_pProcess;
    QByteArray m_outPending;
    QByteArray m_errPending;
};
