#pragma once

#include <QList>
#include <QString>

// One node of the organization chart: a colleague in one place (a department, a
// favorites folder, a user folder) or a department-like node. A colleague placed in
// several places has one node per place, all with the same KEY.
struct TreeCtrlItem
{
    explicit TreeCtrlItem(const QString& name = {}) : NAME(name) {}

    // The record, as the server sends it.
    QString KEY;
    QString PKEY;
    int isUser = 0;
    QString SHORTNAME;
    QString LONGNAME;
    QString NAME;
    QString GANANAME;
    QString NICKNAME;
    QString DUTY_NAME;
    QString BASEGROUP;
    QString LONGPOSITION;
    QString POSITION;
    QString pcLoginType = QStringLiteral("0");
    QString mobileLoginType = QStringLiteral("0");
    QString HEADER = QStringLiteral("-1");
    QString LOCALPHONE;
    QString PHONE;
    QString MOBILEPHONE;
    QString EMAIL;
    int SEX = 0;
    int STATUS = 0;
    int nodeType = 0;      // 0 department, 1 copied into favorites, 2 favorites folder, 7 root / new folder
    int folderFlag = 0;    // 1 for a favorites folder
    int favoriteEntry = 0; // 1 for a user on the favorites side
    int timecardState = 0;
    int holidayFlag = 0;
    QString PHOTOTIME;
    QString SIP;

    // Links, maintained by the tree.
    TreeCtrlItem* parent = nullptr;
    QList<TreeCtrlItem*> children;
    unsigned textColour = 0xFFFFFF;
    int totalCount = 0;
    int onlineCount = 0;
    bool expanded = false;
    bool shown = false; // placed in a view

    // Both login types from a LOGINTYPE text ("1,4": PC code 1 and mobile).
    void SetLoginType(const QString& loginType);
    bool IsOnline() const { return STATUS != 0 && STATUS != 8; }
};
