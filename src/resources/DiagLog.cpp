#include "DiagLog.h"

Q_LOGGING_CATEGORY(lcMess, "orbelintalk.mess", QtInfoMsg)

QString OneLogLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void DiagLog(const QString& text)
{
    qCInfo(lcMess).noquote() << QStringLiteral("[MESS]") + OneLogLine(text);
}

void DebugOut(const QString& text)
{
    qCInfo(lcMess).noquote() << OneLogLine(text);
}
