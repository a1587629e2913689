// The handler of category ALARM: the keep-alive answer with everybody's presence,
// attendance marks and organization changes. Memos, notices and call signalling join
// it with the features that use them.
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
    CDirectory& directory = m_pData->m_directory;
    if (op == u"LIVE") {
        DebugOut(QStringLiteral("GetTagName() == _T(LIVE)"));
        directory.ApplyStatusList(Field(QStringLiteral("STATUS")),
                                  ProtocolListCount(Field(QStringLiteral("COUNT"))));
        return 1;
    }
    if (op == u"TIMECARD") {
        directory.ApplyTimecardList(Field(QStringLiteral("STATUS")),
                                    ProtocolListCount(Field(QStringLiteral("COUNT"))));
        return 143;
    }
    if (op == u"COMPANYGROUP" || op == u"COMPANYUSER") {
        // This element and every following one, in document order.
        do
            ParseCompanyChange();
        while (FindElem());
        return 1;
    }
    return 1;
}

void CXmlWork::ParseCompanyChange()
{
    CDirectory& directory = m_pData->m_directory;
    const QString tag = GetTagName();
    const QString mode = Field(QStringLiteral("MODE"));
    const QString key = Field(QStringLiteral("KEY"));
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    if (tag == u"COMPANYGROUP") {
        if (mode == u"ADD")
            directory.AddCompanyGroup(field("NAME"), key, field("PKEY"), field("HEADER"));
        else if (mode == u"MOD")
            directory.ModifyCompanyGroup(key, field("NAME"), field("HEADER")); // PKEY is not applied
        else if (mode == u"DEL")
            directory.DeleteCompanyGroup(key);
        return;
    }
    if (tag != u"COMPANYUSER")
        return;
    if (mode == u"ADD") {
        auto node = std::make_unique<TreeCtrlItem>(field("NAME"));
        node->KEY = key;
        node->PKEY = field("PKEY");
        node->LONGNAME = field("LONGNAME");
        node->SHORTNAME = field("SHORTNAME");
        node->NICKNAME = field("NICKNAME");
        node->GANANAME = field("GANANAME");
        node->SetLoginType(field("LOGINTYPE"));
        node->STATUS = ProtocolNumber(field("STATUS"));
        node->EMAIL = field("EMAIL");
        node->LONGPOSITION = field("LONGPOSITION");
        node->POSITION = field("POSITION");
        node->MOBILEPHONE = field("MOBILEPHONE");
        node->PHONE = field("PHONE");
        node->LOCALPHONE = field("LOCALPHONE");
        node->SEX = ProtocolNumber(field("SEX"));
        node->DUTY_NAME = field("DUTY_NAME");
        node->BASEGROUP = field("BASEGROUP");
        node->PHOTOTIME = field("PHOTOTIME");
        directory.AddCompanyUser(std::move(node));
    } else if (mode == u"MOD") {
        CDirectory::SUserChange change;
        change.KEY = key;
        change.PKEY = field("PKEY");
        change.NAME = field("NAME");
        change.EMAIL = field("EMAIL");
        change.LOCALPHONE = field("LOCALPHONE");
        change.POSITION = field("POSITION");
        change.SEX = ProtocolNumber(field("SEX"));
        change.BASEGROUP = field("BASEGROUP");
        change.LONGNAME = field("LONGNAME");
        change.SHORTNAME = field("SHORTNAME");
        directory.ModifyCompanyUser(change);
    } else if (mode == u"DEL") {
        directory.DeleteCompanyUser(key);
    }
}

} // namespace COM_TXT
