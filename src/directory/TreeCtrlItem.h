#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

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

    // Links, maintained by CDirectory.
    TreeCtrlItem* parent = nullptr;
    QList<TreeCtrlItem*> children; // users first, then departments (the favorites root: the other way round)
    unsigned textColour = 0xFFFFFF;
    int totalCount = 0;  // distinct users below (departments)
    int onlineCount = 0; // distinct online users below (departments)
    bool expanded = false;
    bool shown = false;                    // reachable from a top-level node of the tree
    bool listed = false;                   // in the directory's user or department list
    bool multiPlaced = false;              // another listed placement has the same KEY
    TreeCtrlItem* nextPlacement = nullptr; // the next listed placement with the same KEY
    mutable int rowHint = -1;

    // Both login types from a LOGINTYPE text ("1,4": PC code 1 and mobile). Returns
    // whether either changed.
    bool SetLoginType(QStringView loginType);
    bool IsOnline() const { return IsOnlineStatus(STATUS); }
    // Logged out (0) and PC off (8) count as offline; every other code as online.
    static bool IsOnlineStatus(int status) { return status != 0 && status != 8; }
    bool IsFavoritesRoot() const { return KEY == u"-1" && PKEY == u"00000000"; }

    // A new node with this node's record and none of its links or view state.
    std::unique_ptr<TreeCtrlItem> CloneRecord() const;
};
