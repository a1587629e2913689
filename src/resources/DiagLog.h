#pragma once

#include <QLoggingCategory>
#include <QString>

// The program's diagnostic log: one line per call, written through the
// "orbelintalk.mess" logging category to standard error, which a desktop session
// keeps in the system journal. So by default it holds events only (connected, signed
// in, directory parts loaded, errors): nothing anyone wrote, no message text, no
// secret. The details (every message sent and received, secrets masked, and the
// step-by-step traces) are at debug level, off unless turned on with the logging rule
// "orbelintalk.mess.debug=true" in QT_LOGGING_RULES or in the user's
// QtProject/qtlogging.ini.
Q_DECLARE_LOGGING_CATEGORY(lcMess)

// An event: "[MESS]" + text, with carriage returns and line feeds turned into spaces
// so one call is always one line.
void DiagLog(const QString& text);

// A detail, as DiagLog but at debug level. Callers that build a costly text (a whole
// message) check DiagDetailsOn() first.
void DiagDetail(const QString& text);
bool DiagDetailsOn();

// The few places that write raw debugger output: same category, no prefix; an event
// and a detail.
void DebugOut(const QString& text);
void DebugDetail(const QString& text);

// Makes a text fit on one log line (CR and LF become spaces).
QString OneLogLine(QString text);
