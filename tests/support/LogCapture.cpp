/*
 * Sends every Qt log message to Capture while a LogCapture lives, keeping only orbelintalk.mess
 * messages in its list; Level turns that category's debug output on or off, and destruction undoes
 * both.
 */
#include "LogCapture.h"

#include "resources/DiagLog.h"

#include <QtGlobal>

namespace {

QStringList* g_pLines = nullptr;
QtMessageHandler g_previous = nullptr;

void Capture(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // Other messages are dropped, not passed to the earlier handler.
    if (g_pLines && context.category && qstrcmp(context.category, "orbelintalk.mess") == 0)
        g_pLines->append(text);
}

} // namespace

LogCapture::LogCapture(Level level)
{
    g_pLines = &m_lines;
    g_previous = qInstallMessageHandler(Capture);
    QLoggingCategory::setFilterRules(level == Level::Details
                                         ? QStringLiteral("orbelintalk.mess.debug=true")
                                         : QStringLiteral("orbelintalk.mess.debug=false"));
}

LogCapture::~LogCapture()
{
    QLoggingCategory::setFilterRules(QString()); // the program's defaults again
    qInstallMessageHandler(g_previous);
    g_pLines = nullptr;
}
