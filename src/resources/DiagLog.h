#pragma once

#include <QLoggingCategory>
#include <QString>

// The program's diagnostic log: one line per call, written through the
// "orbelintalk.mess" logging category to standard error (and so to the journal
// when started by the desktop). Never written to a file here.
Q_DECLARE_LOGGING_CATEGORY(lcMess)

// Writes "[MESS]" + text, with carriage returns and line feeds turned into spaces
// so one call is always one line.
void DiagLog(const QString& text);

// The few places that write raw debugger output: same category, no prefix.
void DebugOut(const QString& text);

// Makes a text fit on one log line (CR and LF become spaces).
QString OneLogLine(QString text);
