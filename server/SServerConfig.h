#pragma once

#include "CRemoteRelay.h"

#include "app/CServerInfo.h"
#include "net/CFrameCodec.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

namespace SRV {

// The page key written into server.xml: the one the client looks for unless its
// setting says otherwise.
inline constexpr const char* kDefaultPageKey = SDiscoveryConfig::kDefaultPageKey;

struct SServerConfig
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 webPort = 0; // 0 picks a free port
    quint16 port = 0;
    quint16 tlsPort = 0;
    bool tlsEnabled = true;
    quint16 controlPort = 0;
    COM_SOCKET::Framing framing = COM_SOCKET::Framing::LengthPrefixed;
    QByteArray frameKey = COM_SOCKET::CFrameCodec::kDefaultFrameKey;
    QString pageKey = QString::fromLatin1(kDefaultPageKey);
    QString photoDir; // where the company's photo files are; empty: no photos

    // Rows per directory part; the part is cut earlier when it would outgrow the frame.
    int userListPartRows = 500;
    // Answers longer than this (UTF-8 bytes) go compressed to clients that accept it.
    int zipThresholdBytes = 8 * 1024;
    // Nothing a client sends is this large; a longer frame closes the connection.
    quint32 maxFrameBytes = 1024 * 1024;
    // Chat text longer than this (characters) is refused.
    int maxMessageChars = 64 * 1024;
    // Wrong passwords on one connection before it is closed.
    int maxFailedLogins = 5;
    // How long after a connection was lost its user may come back with RELOGIN.
    qint64 reloginWindowMs = 10 * 60 * 1000;

    // The SIP registrar and proxy for the soft-phones (UDP; 0 picks a free port).
    bool sipEnabled = true;
    quint16 sipPort = 0;
    // Calls: open calls one user may be part of, and in all; a call key is forgotten this
    // long after the call began when nobody answered, or when it was answered.
    int maxCallsPerUser = 2;
    int maxCalls = 1000;
    qint64 callRingLimitMs = 2 * 60 * 1000;
    qint64 callTalkLimitMs = 12 * 60 * 60 * 1000;

    // ---- limits that keep one client from taking the server down ----
    // Bytes waiting to be written to one connection; a client this far behind is
    // disconnected and catches up from the history when it comes back.
    qint64 maxQueuedBytes = 8 * 1024 * 1024;
    // What one signed-in connection may send per window; frames over it are dropped
    // (and logged) until the window ends. 0 turns a limit off.
    int rateFrames = 300;
    qint64 rateBytes = 1024 * 1024;
    qint64 rateWindowMs = 10 * 1000;
    // A connection that has not signed in within this time is closed.
    int signInTimeoutMs = 30 * 1000;
    // Before sign-in only small frames make sense (LOGIN, the device answers).
    quint32 maxFrameBytesBeforeSignIn = 16 * 1024;
    // Open messenger connections from one address (0: no cap).
    int maxConnectionsPerAddress = 32;
    // A connection told to close that does not take its last answer within this
    // time is dropped, so what is queued for it is freed.
    int closeGraceMs = 10 * 1000;
    // Failed sign-ins per account and per address: from `loginDelayAfter` failures
    // on, every answer to a sign-in is held back `loginDelayMs` (the connection reads
    // nothing meanwhile); at `loginLockAfter` failures the account or address is
    // locked for `loginLockMs`. Failures are forgotten `loginLockMs` after the last.
    int loginDelayAfter = 3;
    int loginDelayMs = 1000;
    int loginLockAfter = 10;
    qint64 loginLockMs = 15 * 60 * 1000;
    // A one-time web-login key lapses this long after it was issued.
    qint64 webLoginKeyMs = 5 * 60 * 1000;
    // Keys a user may hold unused at once; the oldest goes first.
    int maxWebLoginKeysPerUser = 32;
    // Groupware web sessions (the time card's pages), signed in by a page opened with
    // a web-login key: how long one lasts, and how many are kept (the oldest goes first).
    qint64 webSessionMs = 30 * 60 * 1000;
    int maxWebSessions = 1024;

    // Memos: the body (characters), recipients and attachments of one memo, and
    // the size of one attachment file (the client refuses larger ones itself).
    int maxMemoChars = 64 * 1024;
    int maxMemoRecipients = 1000;
    int maxMemoFiles = 5;
    qint64 maxAttachmentBytes = 102400000;
    // Where attachment files are kept; empty: next to the database file (a
    // temporary folder for a database in memory).
    QString fileDir;

    // Files sent in chat rooms: the size of one file, how many days a file is kept,
    // the payload of one stream frame (a 61,440-byte chunk with its header and a
    // 20-digit offset), open file-stream connections per address, and how long a
    // file stream may stay silent.
    qint64 maxFileBytes = 2LL * 1024 * 1024 * 1024;
    int fileDays = 7;
    quint32 maxFileFrameBytes = 61440 + 5 + 16 + 2 + 20;
    int maxFileConnectionsPerAddress = 8;
    int fileIdleMs = 60 * 1000;

    // Pictures shared in chat rooms are passed on piece by piece; one picture stops
    // being passed on at this many bytes (until the sender starts the next one).
    qint64 maxPictureBytes = 20 * 1024 * 1024;

    // Remote support: each request gets a relay of its own on `host` that pairs the
    // sharing program with the viewer (see CRemoteRelay for the limits' meaning).
    SRelayLimits remoteRelays;
    // Guest chat: visitors on the waiting list at once, how long one may wait for a
    // staff member before his connection is closed (0: no limit), and the characters of
    // a visitor's name (a longer one is cut).
    int maxWaitingGuests = 100;
    int guestWaitMs = 30 * 60 * 1000;
    int maxGuestNameChars = 50;

    // Milliseconds since 1970; tests put their own clock here.
    std::function<qint64()> clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
};

} // namespace SRV
