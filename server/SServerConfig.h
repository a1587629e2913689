#pragma once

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

    // Milliseconds since 1970; tests put their own clock here.
    std::function<qint64()> clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
};

} // namespace SRV
