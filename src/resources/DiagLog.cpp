#include "DiagLog.h"

// Info and above by default; debug (the details) only when a logging rule turns it on.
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

void DiagDetail(const QString& text)
{
    qCDebug(lcMess).noquote() << QStringLiteral("[MESS]") + OneLogLine(text);
}

bool DiagDetailsOn()
{
    return lcMess().isDebugEnabled();
}

void DebugOut(const QString& text)
{
    qCInfo(lcMess).noquote() << OneLogLine(text);
}

void DebugDetail(const QString& text)
{
    qCDebug(lcMess).noquote() << OneLogLine(text);
}
