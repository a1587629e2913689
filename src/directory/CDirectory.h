#pragma once

#include "TreeCtrlItem.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The in-memory organization chart: every department-like node and every user
// placement, in arrival order, with an index per key. Nodes are owned here and live
// until RemoveUserData.
class CDirectory
{
public:
    // Users whose key holds this are kept but never placed in a view.
    static constexpr const char* kHiddenKeyMark = "99999999A";

    CDirectory() = default;
    CDirectory(const CDirectory&) = delete;
    CDirectory& operator=(const CDirectory&) = delete;

    // Empties everything: nodes, lists and indexes.
    void RemoveUserData();
    // The favorites root that heads the department list after a full user list.
    TreeCtrlItem* CreateFavoritesRoot(const QString& name);

    // Appends a department-like node (kind 0 DIR, 1 DIRFAV, 2 FAV) and indexes it.
    TreeCtrlItem* AddDepartment(std::unique_ptr<TreeCtrlItem> node);
    // Appends a user placement and indexes it.
    TreeCtrlItem* AddUser(std::unique_ptr<TreeCtrlItem> node);

    TreeCtrlItem* FindUser(const QString& key) const { return m_userIndex.value(key); }
    TreeCtrlItem* FindDepartment(const QString& key) const { return m_departmentIndex.value(key); }
    // Every placement of the key, in user-list order.
    void CollectPlacements(const QString& key, QList<TreeCtrlItem*>& out) const;

    // The signed-in user's key: a logged-out status reported for it reads as "out" (7).
    void SetOwnKey(const QString& key) { m_strOwnKey = key; }

    // A presence change for every placement of the key. Returns the placements changed.
    int UpdateStatus(const QString& key, int status, const QString& loginType);
    int UpdateNickname(const QString& key, const QString& nickname);
    void SetAllOffline();

    // A presence list "KEY:status:logintype|KEY:status:logintype|..." applied entry by
    // entry, at most maxEntries of them; parsing stops at the first entry without its
    // closing "|" or without ":". Returns the entries applied.
    int ApplyStatusList(const QString& list, int maxEntries);

    // Copies a node (a department with its whole subtree) under a favorites-side
    // department: the copy gets node type 1 and the target's key as parent key.
    TreeCtrlItem* CopyNodeUnder(const TreeCtrlItem& source, TreeCtrlItem& target);

    const std::vector<std::unique_ptr<TreeCtrlItem>>& Departments() const { return m_departments; }
    const std::vector<std::unique_ptr<TreeCtrlItem>>& Users() const { return m_users; }

private:
    std::vector<std::unique_ptr<TreeCtrlItem>> m_departments;
    std::vector<std::unique_ptr<TreeCtrlItem>> m_users;
    QHash<QString, TreeCtrlItem*> m_userIndex;
    QHash<QString, TreeCtrlItem*> m_departmentIndex;
    // Key -> every placement, so a presence change touches only that person's nodes.
    QHash<QString, QList<TreeCtrlItem*>> m_placements;
    QString m_strOwnKey;
};
