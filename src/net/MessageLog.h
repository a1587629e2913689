#pragma once

#include <QString>

namespace COM_SOCKET {

// The text for a log line with every secret attribute value replaced by "****":
// PASS, CARD, MYSIPPASS and AUTOLOGINKEY anywhere, VALUE of PASSWORD and KEY of
// WEBAUTOLOGIN. Only start tags are touched.
QString MaskSecrets(const QString& text);

// The log line of a received message: the whole text with secrets masked, or for a
// message longer than kMessageLoggedWhole characters (a directory part runs to
// megabytes) its start and its length.
constexpr qsizetype kMessageLoggedWhole = 65536;
QString MessageLogLine(const QString& message);

} // namespace COM_SOCKET
