#include "resources/DiagLog.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList g_lines;

void Capture(QtMsgType, const QMessageLogContext& context, const QString& msg)
{
    if (context.category && QByteArrayView(context.category) == "orbelintalk.mess")
        g_lines << msg;
}

TEST(DiagLog, OneLinePerCallWithPrefix)
{
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    DiagLog(QStringLiteral("first\r\nsecond\nthird"));
    DebugOut(QStringLiteral("raw\rline"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_lines,
              QStringList({QStringLiteral("[MESS]first  second third"), QStringLiteral("raw line")}));
}

} // namespace
