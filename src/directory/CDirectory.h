#pragma once

#include "IDirectoryObserver.h"
#include "protocol/TreeCtrlItem.h"
#include "protocol/userlist/CSeededIndex.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The in-memory organization chart: every department-like node and every user
// placement, in arrival order, with an index per key, and the tree they form once
// linked. Nodes are owned here and keep their address until RemoveUserData, also
// after they leave the tree or the lists.
//
// Counts: every department keeps the number of distinct people below it and how many
// of them are online. They are kept exact as presence and the tree change, by taking
// away and adding back the contribution of only the people concerned, so a presence
// change costs a walk up from that person's few placements, never a recount.
class CDirectory
{
public:
    // Users whose key holds this are kept but never placed in a view.
    static constexpr const char* kHiddenKeyMark = "99999999A";

    // The fields an organization change (COMPANYUSER MOD) carries for a known user.
    struct SUserChange
    {
        QString KEY;
        QString PKEY; // department keys separated by ","
        QString NAME;
        QString EMAIL;
        QString LOCALPHONE;
        QString POSITION;
        int SEX = 0;
        QString BASEGROUP;
        QString LONGNAME;
        QString SHORTNAME;
    };

    CDirectory() = default;
    CDirectory(const CDirectory&) = delete;
    CDirectory& operator=(const CDirectory&) = delete;

    // At most one; null to stop.
    void SetObserver(IDirectoryObserver* observer) { m_pObserver = observer ? observer : &m_noObserver; }

    // ---- Lists and indexes ----
    // Empties everything: the tree, nodes, lists and indexes.
    void RemoveUserData();
    // The favorites root that heads the department list after a full user list.
    TreeCtrlItem* CreateFavoritesRoot(const QString& name);
    // Appends a department-like node (kind 0 DIR, 1 DIRFAV, 2 FAV) and indexes it.
    TreeCtrlItem* AddDepartment(std::unique_ptr<TreeCtrlItem> node);
    // Room for a list of about this many users (a hint; the lists grow anyway).
    void Reserve(qsizetype users);
    // Appends a user placement and indexes it (the last one added wins the index).
    TreeCtrlItem* AddUser(std::unique_ptr<TreeCtrlItem> node);
    // Appends many nodes in order, each with AddUser or AddDepartment by its isUser;
    // the same as adding them one by one, only faster for a whole directory part.
    void AddRows(std::vector<std::unique_ptr<TreeCtrlItem>>& rows);
    // Takes a placement out of the tree and out of the user list. The node stays
    // allocated; when it was the one FindUser returns, the index moves to the last
    // placement still listed (or keeps the node when none is left).
    void RemovePlacement(TreeCtrlItem* node);

    TreeCtrlItem* FindUser(const QString& key) const
    {
        const SPerson* person = m_people.Find(key);
        return person ? person->indexed : nullptr;
    }
    TreeCtrlItem* FindDepartment(const QString& key) const { return m_departmentIndex.value(key); }
    // Every listed placement of the key, in user-list order.
    void CollectPlacements(const QString& key, QList<TreeCtrlItem*>& out) const;
    // Every listed department-like node with the key, in department-list order.
    void CollectDepartments(const QString& key, QList<TreeCtrlItem*>& out) const;
    // The users below a department, depth first in child order, leaving out keys
    // whose text from the fourth character on starts with "99999" (system accounts).
    static void CollectMembers(const TreeCtrlItem& department, QList<TreeCtrlItem*>& out);

    const std::vector<std::unique_ptr<TreeCtrlItem>>& Departments() const { return m_departments; }
    const std::vector<std::unique_ptr<TreeCtrlItem>>& Users() const { return m_users; }

    // ---- The tree ----
    // The department-like node the node belongs under: the first listed department
    // with the node's PKEY that suits it (see the .cpp), or null.
    TreeCtrlItem* FindParent(const TreeCtrlItem& node) const;
    // Links every listed node anew: departments in list order (without a parent they
    // are top-level), then users in list order (without a parent, or with a hidden
    // key, they are left out); then every count is made. Observers see a reset.
    void Rebuild();
    // Links a node (and the subtree it heads) under parent, or at the top level for a
    // department when parent is null. Users go above the parent's sub-departments
    // (below them in the favorites root); departments go last. Refuses (false) a link
    // that would make a loop, a user at the top level, a node already linked and a
    // second user child with the same key.
    bool Insert(TreeCtrlItem* node, TreeCtrlItem* parent);
    // Unlinks the node from its parent; the subtree it heads leaves the tree with it.
    void Remove(TreeCtrlItem* node);
    const QList<TreeCtrlItem*>& TopLevel() const { return m_topLevel; }
    // The node's position among its parent's children (or the top level); -1 if unlinked.
    int Row(const TreeCtrlItem* node) const;

    // ---- Presence and marks ----
    // The signed-in user's key: a logged-out status reported for it reads as "out" (7).
    void SetOwnKey(const QString& key) { m_strOwnKey = key; }
    const QString& OwnKey() const { return m_strOwnKey; }

    // A presence change for every placement of the key. Returns the placements of the key.
    int UpdateStatus(const QString& key, int status, QStringView loginType);
    int UpdateNickname(const QString& key, const QString& nickname);
    void SetTimecard(const QString& key, int timecardState, int holidayFlag);
    void ClearTimecards();
    void SetAllOffline();

    // A presence list "KEY:status:logintype|KEY:status:logintype|..." applied entry by
    // entry, at most maxEntries of them; parsing stops at the first entry without its
    // closing "|" or without ":". Returns the entries applied.
    int ApplyStatusList(QStringView list, int maxEntries);
    // An attendance list "KEY:a:b:c:|...": every mark is cleared first; then per entry
    // the time-card state is 1 when b is "1", else 2 when a is "1", else 0, and the
    // leave flag is c == "1". Same limits and stopping rule as the presence list.
    int ApplyTimecardList(QStringView list, int maxEntries);

    // ---- Copies, folders and organization changes ----
    // Copies a node (a department with its whole subtree) under a favorites-side
    // department: the copy gets node type 1 and the target's key as parent key.
    // Returns null when the copy would land inside itself or the target already holds
    // a placement of the same user.
    TreeCtrlItem* CopyNodeUnder(const TreeCtrlItem& source, TreeCtrlItem& target);
    // The answer to a folder creation: a rename when the folder exists, else a new
    // folder under the favorites root when parentFolderKey is "0". Returns the folder
    // or null.
    TreeCtrlItem* CreateFolder(const QString& name, const QString& folderKey, const QString& parentFolderKey);
    // Copies the known users among keys into the folder. Returns the copies made.
    int AddUsersToFolder(const QString& folderKey, const QStringList& keys);
    // A favorites entry deleted by the user: the node and everything below it leave the
    // tree and the lists (the nodes stay allocated until RemoveUserData).
    void RemoveSubtree(TreeCtrlItem* node);

    // COMPANYGROUP ADD / MOD / DEL.
    TreeCtrlItem* AddCompanyGroup(const QString& name, const QString& key, const QString& parentKey,
                                  const QString& header);
    void ModifyCompanyGroup(const QString& key, const QString& name, const QString& header);
    void DeleteCompanyGroup(const QString& key);
    // COMPANYUSER ADD / MOD / DEL. Modify returns false for a key nobody has.
    TreeCtrlItem* AddCompanyUser(std::unique_ptr<TreeCtrlItem> node);
    bool ModifyCompanyUser(const SUserChange& change);
    void DeleteCompanyUser(const QString& key);

private:
    class CTouched;

    TreeCtrlItem* AddListedUser(std::unique_ptr<TreeCtrlItem> node, bool indexed);
    TreeCtrlItem* AddListedUser(std::unique_ptr<TreeCtrlItem> node, bool indexed, size_t keyHash);
    // Links without counting or telling the observer (Rebuild and Insert share it).
    bool Link(TreeCtrlItem* node, TreeCtrlItem* parent, int* row, bool check = true);
    bool CanLink(const TreeCtrlItem* node, const TreeCtrlItem* parent) const;
    bool HasUserChild(const TreeCtrlItem& department, const QString& key, const TreeCtrlItem* except) const;
    // Adds (sign +1) or takes away (-1) what the key's placements give the counts of
    // the departments above them.
    void AddContribution(const QString& key, int sign, CTouched* touched);
    static void AddContribution(TreeCtrlItem* firstPlacement, int sign, CTouched* touched);
    TreeCtrlItem* FirstPlacement(const QString& key) const
    {
        const SPerson* person = m_people.Find(key);
        return person ? person->first : nullptr;
    }
    static void KeysBelow(const TreeCtrlItem* node, QStringList& keys);
    static void SetShown(TreeCtrlItem* node, bool shown);
    // Places a fresh user node under every organization department with the key:
    // the node itself under the first, copies of it under the others.
    void PlaceInDepartments(TreeCtrlItem* node, const QString& departmentKey);
    void Changed(TreeCtrlItem* node)
    {
        if (node->shown)
            m_pObserver->nodeChanged(node);
    }

    std::vector<std::unique_ptr<TreeCtrlItem>> m_departments;
    std::vector<std::unique_ptr<TreeCtrlItem>> m_users;
    // Nodes taken out of the lists, kept until RemoveUserData so pointers stay valid.
    std::vector<std::unique_ptr<TreeCtrlItem>> m_unlisted;
    // Per user key: the node FindUser returns and the listed placements, in list order
    // and chained through nextPlacement, so a presence change touches only that
    // person's nodes. An entry outlives the person's last placement.
    struct SPerson
    {
        TreeCtrlItem* indexed = nullptr;
        TreeCtrlItem* first = nullptr;
        TreeCtrlItem* last = nullptr;
    };
    // Key -> SPerson. A load adds tens of thousands of keys, and this is where it used
    // to spend its time; an entry outlives the person's last placement.
    using CPeople = COM_TXT::CSeededIndex<QString, SPerson>;
    CPeople m_people;
    QHash<QString, TreeCtrlItem*> m_departmentIndex;
    // Key -> every listed department node, in list order, so finding a parent scans no list.
    QHash<QString, QList<TreeCtrlItem*>> m_departmentsByKey;
    QList<TreeCtrlItem*> m_topLevel;
    bool m_bLinkedUsers = false; // a user was linked since the lists were last emptied
    QString m_strOwnKey;
    IDirectoryObserver m_noObserver;
    IDirectoryObserver* m_pObserver = &m_noObserver;
};
