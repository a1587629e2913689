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

    // What linking, counting and presence read for every node come first, so that a
    // pass over tens of thousands of nodes touches one or two cache lines of each.
    QString KEY;
    QString PKEY;
    TreeCtrlItem* parent = nullptr;
    TreeCtrlItem* nextPlacement = nullptr; // the next listed placement with the same KEY
    QList<TreeCtrlItem*> children; // users first, then departments (the favorites root: the other way round)
    int isUser = 0;
    int STATUS = 0;
    int nodeType = 0;      // 0 department, 1 copied into favorites, 2 favorites folder, 7 root / new folder
    int favoriteEntry = 0; // 1 for a user on the favorites side
    int totalCount = 0;    // distinct users below (departments)
    int onlineCount = 0;   // distinct online users below (departments)
    mutable int rowHint = -1;
    bool expanded = false;
    bool shown = false;       // reachable from a top-level node of the tree
    bool listed = false;      // in the directory's user or department list
    bool multiPlaced = false; // another listed placement has the same KEY

    // The rest of the record, as the server sends it.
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
    int folderFlag = 0; // 1 for a favorites folder
    int timecardState = 0;
    int holidayFlag = 0;
    QString PHOTOTIME;
    QString SIP;
    unsigned textColour = 0xFFFFFF;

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
