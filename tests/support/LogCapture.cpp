#include "LogCapture.h"

#include <QtGlobal>

namespace {

QStringList* g_pLines = nullptr;
QtMessageHandler g_previous = nullptr;

void Capture(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (g_pLines && context.category && qstrcmp(context.category, "orbelintalk.mess") == 0)
        g_pLines->append(text);
}

} // namespace

LogCapture::LogCapture()
{
    g_pLines = &m_lines;
    g_previous = qInstallMessageHandler(Capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    g_pLines = nullptr;
}
