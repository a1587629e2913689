// Any bytes as the answer to the server description request: the page-key check,
// then the parse into the record, as a fetch does it.
#include "app/CServerInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString key = QString::fromLatin1(SDiscoveryConfig::kDefaultPageKey);
    (void)CServerInfo::HasPageKey(text, key);

    CServerInfo info;
    info.ParseDocument(text, QStringLiteral("chat.example:8080"));
    // Whatever was read, the main menu groups hold only items they accept, and the sip
    // address is never left empty.
    for (const QString& item : info.m_mainMenuFile)
        if (!CServerInfo::IsAcceptedMainMenuItem(QStringLiteral("file"), item))
            std::abort();
    for (const QString& item : info.m_mainMenuTool)
        if (!CServerInfo::IsAcceptedMainMenuItem(QStringLiteral("tool"), item))
            std::abort();
    if (info.m_strSipIp.isEmpty())
        std::abort();

    // A second fetch starts from the defaults again.
    info.ResetToDefaults();
    if (info.m_nSsl != 0 || info.m_mainMenuActions != CServerInfo::DefaultMainMenuActions())
        std::abort();
    return 0;
}
