#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// One attachment of a memo, as its FILE item names it.
struct SMemoAttachment
{
    QString FILEKEY;
    QString SIZE;
    QString name; // the item's text
};

// ALARM/MEMOREVDATA (a memo arrived) and ALARM/NEWMEMORES (one delivered on request).
struct SMemoRecord
{
    QString USERKEY; // the sender
    QString SENDTIME;
    QString INDEX; // acknowledged with MEMOREVDATARESULT as it came
    // The body as the memo window shows it: a "normal" memo is plain text and arrives
    // here already turned into markup; other types come as the sender wrote them.
    QString MEMO;
    QString TYPE;
    int CHECK = 0; // the sender wants a read receipt
    int TODO = 0;
    bool isNew = false;                 // delivered on request (NEWMEMORES)
    QList<SMemoAttachment> attachments; // in the order of the FILE items
    QStringList ccKeys;                 // carbon copies, in order
};

// One groupware document notice (ALARM/DOC).
struct SDocNotice
{
    int KIND = 0;
    QString NEW;
    QString SENDER;
    QString URL;
    QString title; // the element's text; may be empty
};

// ALARM/DOC: the DOC element and every DOC sibling after it, in order.
struct SDocNotices
{
    QList<SDocNotice> notices;
};

// Call signalling: ALARM/SIPRES, SIP, SIPRESULT, SIPHANGUP and SIPCLOSE. The job code
// tells which; each fills the slots it carries.
struct SSipSignal
{
    QString operation; // the element's name
    QString FROM_USERKEY;
    QString TO_USERKEY;
    QString SIPKEY;
    QString VIDEO;  // SIP only: "1" video, else voice
    int RESULT = 0; // SIPRESULT, SIPHANGUP, SIPCLOSE
};

} // namespace COM_TXT
