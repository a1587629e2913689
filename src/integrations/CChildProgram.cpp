#include "CChildProgram.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace {

// A line longer than this is handed on in pieces (a program printing without line
// breaks must not grow our buffer without end).
constexpr qsizetype kMaxLine = 64 * 1024;

} // namespace

QString CChildProgram::Find(const QString& nameOrPath)
{
    if (nameOrPath.isEmpty())
        return {};
    if (QFileInfo(nameOrPath).isAbsolute()) {
        const QFileInfo file(nameOrPath);
        // By its mode bits: isExecutable() answers yes to root for any file.
        const bool executable =
            file.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        return file.isFile() && executable ? nameOrPath : QString();
    }
    return QStandardPaths::findExecutable(nameOrPath);
}

CProcessChildProgram::CProcessChildProgram(QObject* parent)
    : CChildProgram(parent), m_pProcess(new QProcess(this))
{
    // Should the messenger die without ending its programs (a crash, a kill), each is
    // told to end too rather than run on alone (the thread that starts them is the
    // main thread, which lives as long as the process).
    m_pProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(m_pProcess, &QProcess::started, this, &CChildProgram::started);
    connect(m_pProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit failedToStart(m_pProcess->errorString());
    });
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, [this] { ReadLines(false); });
    connect(m_pProcess, &QProcess::readyReadStandardError, this, [this] { ReadLines(true); });
    connect(m_pProcess, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        for (QByteArray* pending : {&m_outPending, &m_errPending}) {
            if (!pending->isEmpty())
                emit outputLine(QString::fromUtf8(*pending));
            pending->clear();
        }
        emit finished(exitCode, status == QProcess::CrashExit);
    });
}

CProcessChildProgram::~CProcessChildProgram()
{
    if (m_pProcess->state() != QProcess::NotRunning) {
        m_pProcess->disconnect(this);
        m_pProcess->kill();
        m_pProcess->waitForFinished(1000);
    }
}

void CProcessChildProgram::Start(const QString& program, const QStringList& arguments)
{
    // No shell: the program and each argument go to exec as they are.
    m_pProcess->setProgram(program);
    m_pProcess->setArguments(arguments);
    m_pProcess->start(QIODevice::ReadOnly);
}

void CProcessChildProgram::Stop(int graceMs)
{
    if (m_pProcess->state() == QProcess::NotRunning)
        return;
    m_pProcess->terminate();
    QTimer::singleShot(graceMs, m_pProcess, [process = m_pProcess] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

bool CProcessChildProgram::IsRunning() const
{
    return m_pProcess->state() != QProcess::NotRunning;
}

ChildProgramFactory CProcessChildProgram::Factory()
{
    return [] { return std::make_unique<CProcessChildProgram>(); };
}

void CProcessChildProgram::ReadLines(bool errorChannel)
{
    QByteArray& pending = errorChannel ? m_errPending : m_outPending;
    pending += errorChannel ? m_pProcess->readAllStandardError() : m_pProcess->readAllStandardOutput();
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = pending.indexOf('\n', from);
        if (end < 0)
            break;
        QByteArray line = pending.mid(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        emit outputLine(QString::fromUtf8(line));
        from = end + 1;
    }
    pending.remove(0, from);
    while (pending.size() > kMaxLine) {
        emit outputLine(QString::fromUtf8(pending.left(kMaxLine)));
        pending.remove(0, kMaxLine);
    }
}
