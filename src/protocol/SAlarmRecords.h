#pragma once

#include <QList>
#include <QString>

// The records of category ALARM.
namespace COM_TXT {

// ALARM/LIVE (the keep-alive answer) and ALARM/TIMECARD carry an SStatusList.

// One COMPANYGROUP or COMPANYUSER element of an organization change.
struct SCompanyChange
{
    bool user = false; // COMPANYUSER, else COMPANYGROUP
    QString MODE;      // ADD, MOD, DEL
    QString KEY;
    QString NAME;
    QString PKEY;
    QString HEADER;
    QString LONGNAME;
    QString SHORTNAME;
    QString NICKNAME;
    QString GANANAME;
    QString LOGINTYPE;
    int STATUS = 0;
    QString EMAIL;
    QString LONGPOSITION;
    QString POSITION;
    QString MOBILEPHONE;
    QString PHONE;
    QString LOCALPHONE;
    int SEX = 0;
    QString DUTY_NAME;
    QString BASEGROUP;
    QString PHOTOTIME;
};

// Organization changes, in document order.
struct SCompanyChanges
{
    QList<SCompanyChange> changes;
};

} // namespace COM_TXT
