#pragma once

#include "CChildProgram.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// The programs remote support runs on Linux, and the rules for what they are given.
//
// The sharing side runs x11vnc, which connects out to the relay the messenger server
// opened for the request and serves the X display over it; the viewing side runs a VNC
// viewer to the same relay. Neither reads the shared block or posts window messages, so
// what the session learns of them comes from the process itself:
//
//   sharing is running  the sharer has started (the remote panel opens a little later)
//   connected           the sharer printed that its connection to the relay is made
//                       ("reverse_connect: <host>:<port>/<address> OK")
//   connection failed   the sharer ended before it got connected (x11vnc ends at once
//                       with -connect_or_exit when it cannot reach the relay)
//   the session ended   the sharer ended after it got connected (-once: the viewer left)
//
// Every address, port and key is checked before it goes to a program; the programs get
// argument lists, never a command line for a shell.
class CRemotePrograms
{
public:
    // What the user's desktop lets a program share.
    enum class EDesktop
    {
        X11,
        Wayland, // an X11 program would see only its own windows: nothing is shared
        None,    // no display at all
    };

    // An IPv4 address or a host name (letters, digits and hyphens in dot-separated
    // labels). IPv6 addresses are refused: the programs' "host:port" and "host::port"
    // forms cannot carry them.
    static bool IsRelayHost(const QString& host);
    // 1 to 65535, decimal digits only.
    static bool IsPort(const QString& port);
    // Printable, no white space, not empty.
    static bool IsKey(const QString& key);

    // x11vnc: connect out to the relay (ending when that fails), listen on no port,
    // no password warning, end when the viewer leaves.
    static QStringList SharerArguments(const QString& host, const QString& port);
    // vncviewer: connect to the relay.
    static QStringList ViewerArguments(const QString& host, const QString& port);
    // A line of the sharer's output that says the connection to the relay is made.
    static bool IsConnectedLine(const QString& line);

    static EDesktop DesktopOf(const QProcessEnvironment& environment);
};

// Which programs run and how they are found and started; tests put stand-ins here.
struct SRemotePrograms
{
    QString sharer = QStringLiteral("x11vnc"); // a name on PATH or an absolute path
    QString sharerPackage = QStringLiteral("x11vnc");
    QString viewer = QStringLiteral("vncviewer");
    QString viewerPackage = QStringLiteral("tigervnc-viewer");
    // Makes the program objects; empty: real processes.
    ChildProgramFactory factory;
    // The full path of a program, empty when it is not installed; empty: CChildProgram::Find.
    std::function<QString(const QString& name)> find;
    // The kind of desktop; empty: this process's environment.
    std::function<CRemotePrograms::EDesktop()> desktop;
    // After the sharer has started, the remote panel opens this much later.
    int panelDelayMs = 3500;
    // A failed connection is tried again after this, at most kMaxAttempts times.
    int retryMs = 500;
    static constexpr int kMaxAttempts = 20;
    // The shared block's name; empty: the user-scoped default.
    QString blockName;
};
