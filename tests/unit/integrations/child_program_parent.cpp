// A program that starts a long-running child through CProcessChildProgram, prints the
// child's process id once it runs, and then dies without cleaning up (SIGKILL on
// itself): the child must not outlive it.
#include "integrations/CChildProgram.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CProcessChildProgram program;
    QObject::connect(&program, &CChildProgram::started, [&program] {
        const auto* process = program.findChild<QProcess*>();
        std::printf("%lld\n", process ? static_cast<long long>(process->processId()) : -1LL);
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
    });
    program.Start(CChildProgram::Find(QStringLiteral("sleep")), {QStringLiteral("60")});
    return app.exec();
}
