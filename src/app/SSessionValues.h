#pragma once

#include "protocol/SAlarmRecords.h"
#include "protocol/SUserRecords.h"
#include "protocol/TreeCtrlItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the current login established, read by every part of the program.
struct SSessionValues
{
    // The connection.
    QString strHost;
    QString strLoginId;
    QString strPassword;
    QString strDomain;

    // The login answer.
    QString strLoginResult; // RESULT of USER/LOGIN; "1" is success
    TreeCtrlItem myInfo;    // own record: KEY, NAME, NICKNAME, LOCALPHONE, MOBILEPHONE, SEX
    QString strMySip;
    QString strMySipPass;
    bool bVoiceTalk = true; // off for the session when the soft-phone account is incomplete
    QString strRunResource;
    QString strAutoLoginKey;
    QString strLoginMode;
    int nNotFile = 0;
    int nSetPassword = 0;
    int nAutoLogin = 0;
    int nMyStatus = 0;

    // Unread counters of the groupware areas.
    int nDecide = 0;
    int nCirculation = 0;
    int nMail = 0;
    int nMemo = 0;
    int nReport = 0;
    int nTodo = 0;
    int nBoard = 0;

    // Groupware menu entries the server switched off at login (MENU attribute "0").
    QStringList menusOff;

    bool bMultiDomain = false;
    QList<COM_STRUCT::DOMAININFO> domains;

    // Features the server announced with SUPPORT.
    bool bSupportActivedRoom = false;
    bool bSupportRoomName = false;

    // Groupware notices waiting for the notice check, oldest first: those with a title
    // and those without. Each keeps at most kMaxWaitingNotices, dropping the oldest.
    static constexpr int kMaxWaitingNotices = 200;
    QList<COM_TXT::SDocNotice> titledNotices;
    QList<COM_TXT::SDocNotice> untitledNotices;

    // The device-check question of the server (USB, MAC, CARD, CARDKEY).
    QStringList deviceQuestion;

    const QString& OwnKey() const { return myInfo.KEY; }
};
