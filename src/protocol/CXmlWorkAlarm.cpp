// The handler of category ALARM: the keep-alive answer with everybody's presence,
// attendance marks and organization changes. Memos, notices and call signalling join
// it with the features that use them.
#include "CXmlWork.h"

#include "ProtocolNumbers.h"

#include "resources/DiagLog.h"

namespace COM_TXT {

SParsedMessage CXmlWork::ParseAlarm()
{
    if (!IntoElem() || !FindElem())
        return {EJob::Alarm, {}, {}};
    const QString op = GetTagName();
    if (op == u"LIVE" || op == u"TIMECARD") {
        const bool live = op == u"LIVE";
        if (live)
            DebugDetail(QStringLiteral("GetTagName() == _T(LIVE)"));
        SStatusList list{Field(QStringLiteral("STATUS")), ProtocolListCount(Field(QStringLiteral("COUNT")))};
        return {live ? EJob::Alarm : EJob::Timecard, {}, std::move(list)};
    }
    if (op == u"COMPANYGROUP" || op == u"COMPANYUSER") {
        // This element and every following one, in document order.
        SCompanyChanges changes;
        do
            if (const QString tag = GetTagName(); tag == u"COMPANYGROUP" || tag == u"COMPANYUSER")
                changes.changes.append(ParseCompanyChange());
        while (FindElem());
        return {EJob::Alarm, {}, std::move(changes)};
    }
    return {EJob::Alarm, {}, {}};
}

SCompanyChange CXmlWork::ParseCompanyChange()
{
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    SCompanyChange change;
    change.user = GetTagName() == u"COMPANYUSER";
    change.MODE = field("MODE");
    change.KEY = field("KEY");
    change.NAME = field("NAME");
    change.PKEY = field("PKEY");
    change.HEADER = field("HEADER");
    if (!change.user)
        return change;
    change.LONGNAME = field("LONGNAME");
    change.SHORTNAME = field("SHORTNAME");
    change.NICKNAME = field("NICKNAME");
    change.GANANAME = field("GANANAME");
    change.LOGINTYPE = field("LOGINTYPE");
    change.STATUS = ProtocolNumber(field("STATUS"));
    change.EMAIL = field("EMAIL");
    change.LONGPOSITION = field("LONGPOSITION");
    change.POSITION = field("POSITION");
    change.MOBILEPHONE = field("MOBILEPHONE");
    change.PHONE = field("PHONE");
    change.LOCALPHONE = field("LOCALPHONE");
    change.SEX = ProtocolNumber(field("SEX"));
    change.DUTY_NAME = field("DUTY_NAME");
    change.BASEGROUP = field("BASEGROUP");
    change.PHOTOTIME = field("PHOTOTIME");
    return change;
}

} // namespace COM_TXT
