#pragma once

#include "TreeCtrlItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The records of category USER, one per operation family, with the message's own
// attribute names. They say what the server sent; applying them is the application's.
namespace COM_STRUCT {

// One entry of the company domain list of a multi-domain login.
struct DOMAININFO
{
    QString strName;    // URL of the domain
    QString strDisplay; // label
    QString strKey;     // domain key
};

} // namespace COM_STRUCT

namespace COM_TXT {

// USER/LOGIN: the answer to the login, with its follow-up elements.
struct SLoginResult
{
    QString RESULT; // "1" is success; the fields below are read only then
    QString USERKEY;
    QString USERNAME;
    QString NICKNAME;
    QString LOCALPHONE;
    QString ID;
    QString DOMAIN;
    QString MOBILEPHONE;
    int SEX = 0;
    QString MYSIP;
    QString MYSIPPASS;
    QString RUNRESOURCE;
    int DECIDE = 0;
    int CIRCULATION = 0;
    int MAIL = 0;
    int MEMO = 0;
    int REPORT = 0;
    int TODO = 0;
    int BOARD = 0;
    int NOTFILE = 0;
    int SETPASSWORD = 0;
    int AUTOLOGIN = 0;
    QString AUTOLOGINKEY;
    QString MODE;
    QString PUSHALWAYS;

    // MENU: the groupware menus switched off ("0"), in the order they are checked.
    bool hasMenu = false;
    QStringList menusOff;
    // DOMAIN: the company domains of a multi-domain login.
    bool hasDomains = false;
    int domainCount = 0;
    QList<COM_STRUCT::DOMAININFO> domains;
    // SUPPORT: the features the server announces.
    bool hasSupport = false;
    QString SUPPORT;
};

// USER/LOGINREQ: the device-check question (USB, MAC, CARD, CARDKEY).
struct SDeviceQuestion
{
    QStringList fields;
};

// A presence list "KEY:status:logintype|..." (ALARM/LIVE, USER/RELOGIN) or an
// attendance list (ALARM/TIMECARD) with the number of entries to apply.
struct SStatusList
{
    QString STATUS;
    int count = 0;
};

// USER/RELOGIN: whether the connection was taken back, with everybody's presence.
struct SReloginResult
{
    int RESULT = 0;
    SStatusList presence;
};

// USER/USERLIST: one part of the directory download; the rows are nodes ready for
// the directory (users and department-like nodes in message order).
struct SUserListPart
{
    QString CUR;
    QString TOTAL;
    std::vector<std::unique_ptr<TreeCtrlItem>> rows;
};

// USER/STATUS and USER/LOGONOFF: one colleague's presence (STATE or LOGIN).
struct SPresenceChange
{
    QString USERKEY;
    QString state;
    QString LOGINTYPE;
};

// USER/PASSWORD: the answer to the unlock check.
struct SPasswordResult
{
    int RESULT = 0;
};

// USER/WEBAUTOLOGIN: a key for a groupware page.
struct SWebLoginKey
{
    QString KEY;
    int KIND = 0;
    QString PARAMETER;
    QString PARAMETER2;
};

// USER/CLOSE: the server ends the session.
struct SCloseOrder
{};

// USER/NICKNAME.
struct SNicknameChange
{
    QString USERKEY;
    QString NAME;
};

// USERFOLDER answers in category USER: a folder made or renamed, users added.
struct SFolderCreated
{
    QString NAME;
    QString FOLDERKEY;
    QString PFOLDERKEY;
};

struct SFolderUsersAdded
{
    QString RESULT;
    QString FOLDERKEY;
    QStringList userKeys; // USERKEY's comma-separated keys up to the first empty one
};

// USER/PUSHALWAYS: the answer to the phone-notice switch.
struct SPushAlwaysResult
{
    QString RESULT;
    QString ENABLE;
};

} // namespace COM_TXT
