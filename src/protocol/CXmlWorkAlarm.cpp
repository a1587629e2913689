// The handler of category ALARM: the keep-alive answer with everybody's presence.
// Memos, notices, organization changes and call signalling join it with the
// features that use them.
#include "CXmlWork.h"

#include "app/CMainData.h"
#include "app/ProtocolNumbers.h"
#include "resources/DiagLog.h"

namespace COM_TXT {

int CXmlWork::ParseAlarm()
{
    if (!IntoElem() || !FindElem())
        return 1;
    const QString op = GetTagName();
    if (op == u"LIVE") {
        DebugOut(QStringLiteral("GetTagName() == _T(LIVE)"));
        const QString count = Field(QStringLiteral("COUNT"));
        const int entries = count.isEmpty() ? 10000 : qMax(0, ProtocolNumber(count));
        m_pData->m_directory.ApplyStatusList(Field(QStringLiteral("STATUS")), entries);
        return 1;
    }
    return 1;
}

} // namespace COM_TXT
