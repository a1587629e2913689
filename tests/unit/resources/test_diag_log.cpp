/*
 * Checks the logging helpers by installing a Qt message handler that keeps only messages of the
 * "orbelintalk.mess" category, calling the helpers and comparing the captured lines. The handler
 * is process-wide, so each test puts the previous one back before it ends.
 */
#include "resources/DiagLog.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Shared by both tests, so each clears it before it captures.
QStringList g_lines;

void Capture(QtMsgType, const QMessageLogContext& context, const QString& msg)
{
    // The category may be null. Output of other categories during a test is ignored, so it cannot
    // land in the compared list.
    if (context.category && QByteArrayView(context.category) == "orbelintalk.mess")
        g_lines << msg;
}

TEST(DiagLog, OneLinePerCallWithPrefix)
{
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    // Each '\r' and each '\n' becomes one space, so "\r\n" gives two. DiagLog adds the "[MESS]"
    // prefix and DebugOut does not.
    DiagLog(QStringLiteral("first\r\nsecond\nthird"));
    DebugOut(QStringLiteral("raw\rline"));
    // Restored before the checks so that later tests are not captured.
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_lines,
              QStringList({QStringLiteral("[MESS]first  second third"), QStringLiteral("raw line")}));
}

// Details (messages, traces) are off unless a logging rule turns them on; events are
// always written.
TEST(DiagLog, DetailsOnlyWhenTurnedOn)
{
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        g_lines.clear();
        if (on)
            QLoggingCategory::setFilterRules(QStringLiteral("orbelintalk.mess.debug=true"));
        EXPECT_EQ(DiagDetailsOn(), on);
        DiagLog(QStringLiteral("event"));
        DiagDetail(QStringLiteral("detail"));
        DebugDetail(QStringLiteral("raw detail"));
        EXPECT_EQ(g_lines, on ? QStringList({QStringLiteral("[MESS]event"), QStringLiteral("[MESS]detail"),
                                             QStringLiteral("raw detail")})
                              : QStringList({QStringLiteral("[MESS]event")}));
    }
    // Clearing the rules returns to the default, where details are off again for later tests.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(DiagDetailsOn());
    qInstallMessageHandler(previous);
}

} // namespace
