#pragma once

#include "protocol/SAlarmRecords.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <optional>

class CDirectory;

// What the memo reading window shows and sends, without the window: the send time, the
// title, the body markup, the text and recipients of a reply and the request for an
// attachment.
namespace CMemoReading {

// The latest send time accepted: 9999-12-31 23:59:59 UTC. Anything later is garbage.
inline constexpr qint64 kLatestSendTime = 253402300799;

// Seconds since 1970-01-01 00:00 UTC. The server sends decimal seconds, or a date-time
// text read by position ("YYYY-MM-DDTHH:MM:SS" and an optional zone "+HH", "+HH:MM",
// "+HHMM" or "Z" at 19). A date-time without a zone is a local time. Empty text,
// text that is neither form and times outside 1970..9999 all give 0.
qint64 SendTimeSeconds(const QString& sendTime, const QTimeZone& local = QTimeZone::systemTimeZone());

// "%Y-%m-%d %H:%M:%S" of the moment in the zone.
QString FormatTime(qint64 seconds, const QTimeZone& zone = QTimeZone::systemTimeZone());

// "[" + titleText + "] " + the send time in the zone.
QString Title(const QString& titleText, const QString& sendTime,
              const QTimeZone& zone = QTimeZone::systemTimeZone());

// The markup the body view is given. A "normal" memo is plain text that the parser has
// already escaped, with every space as "&nbsp" (no semicolon): here the spaces get their
// semicolon so the view does not take the next word for part of the entity, and line
// breaks become "<br>". Other types are the sender's markup, shown as it came.
QString BodyHtml(const COM_TXT::SMemoRecord& memo);

// The initial text of a reply: a blank paragraph and a line of 53 dashes (48 for a
// reply to everybody) above the received body.
QString ReplyHtml(const QString& bodyHtml, bool toAll);

// Whom a reply goes to: the sender when the directory knows him; for a reply to all,
// also every carbon copy except the user himself, each key once.
QStringList ReplyKeys(const COM_TXT::SMemoRecord& memo, const CDirectory& directory, const QString& ownKey,
                      bool toAll);

// A received attachment name as a plain file name: only the part after the last
// separator, without control characters or leading dots; "file" when nothing is left.
QString SafeAttachmentName(const QString& name);

// The row text of an attachment: name + "(" + SIZE + ")".
QString AttachmentText(const COM_TXT::SMemoAttachment& file);

// webBase + "/ngw/whisper/api/files/" + the percent-encoded file key; invalid when the
// base is not an http or https address or the key is empty.
QUrl DownloadUrl(const QString& webBase, const QString& fileKey);

// The request headers of an attachment download; nothing when a value would carry a
// line break into the request.
std::optional<QList<QPair<QByteArray, QByteArray>>> DownloadHeaders(const QString& fileKey,
                                                                    const QString& token);

} // namespace CMemoReading
