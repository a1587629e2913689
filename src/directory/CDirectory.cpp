/*
 * Keeps every directory node and builds the tree shown from them. Nodes are owned by three lists:
 * users, departments, and unlisted nodes that have left the lists. Departments are indexed by key,
 * and people by key hash; the placements of one person are chained through nextPlacement. Nodes
 * are added to the lists first, then linked either all at once by Rebuild or one by one through
 * Insert and Remove. Insert and Remove keep each department's total and online counts (one per
 * person) and the observer's row notifications in step. Presence, nickname and timecard updates
 * walk a person's placement chain.
 */
#include "CDirectory.h"

#include "protocol/ProtocolNumbers.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace {

// A key that lives only for one look-up: no copy of the text is made.
QString LookupKey(QStringView view)
{
    // The returned string points into the view's memory, so it is valid only while that text lives
    // and must not be stored.
    return QString::fromRawData(view.constData(), view.size());
}

// The n-th ":"-separated field of an entry (empty when missing).
QStringView EntryField(QStringView entry, int n)
{
    qsizetype start = 0;
    // Skips n colons first; for "k:1:0:1" and n = 2, start becomes 4, the next colon is at 5, and
    // the field is "0". A field past the last colon gives an empty view.
    for (int i = 0; i < n; ++i) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'), start);
        if (colon < 0)
            return {};
        start = colon + 1;
    }
    const qsizetype end = entry.indexOf(QLatin1Char(':'), start);
    return end < 0 ? entry.sliced(start) : entry.sliced(start, end - start);
}

// Walks "entry|entry|..." and calls apply(entry) for at most maxEntries entries,
// stopping at the first one without its closing "|" or without ":".
template <class Apply> int ForEachEntry(QStringView list, int maxEntries, Apply apply)
{
    // For "a:1|b:2|c" the walk applies "a:1" and "b:2" and returns 2. One entry without a colon
    // ends the walk, even if later entries are well formed. A maxEntries of zero or less applies
    // nothing.
    int applied = 0;
    qsizetype pos = 0;
    while (applied < maxEntries) {
        const qsizetype end = list.indexOf(QLatin1Char('|'), pos);
        if (end < 0)
            break; // text after the last "|" is not an entry
        const QStringView entry = list.sliced(pos, end - pos);
        if (!entry.contains(QLatin1Char(':')))
            break;
        apply(entry);
        ++applied;
        pos = end + 1;
    }
    return applied;
}

} // namespace

// The departments whose counts an operation touched, with their counts from before
// it, so that only those that really changed are reported.
class CDirectory::CTouched
{
public:
    // Takes the snapshot of the counts at the first touch only, so it must run before the counts
    // change; a node touched again keeps its first snapshot.
    void Touch(TreeCtrlItem* node)
    {
        if (m_index.isEmpty()) {
            for (const SEntry& e : m_entries)
                if (e.node == node)
                    return;
        } else if (m_index.contains(node)) {
            return;
        }
        m_entries.append({node, node->totalCount, node->onlineCount});
        // Up to kLinear entries a linear scan finds duplicates. At the 33rd entry the set is
        // filled from every entry so far; after that only the new node is added.
        if (m_entries.size() > kLinear) {
            if (m_index.isEmpty())
                for (const SEntry& e : m_entries)
                    m_index.insert(e.node);
            else
                m_index.insert(node);
        }
    }
    // A department whose counts went down and back up to the same values is not reported, and
    // neither is any department outside the view.
    void Report(IDirectoryObserver& observer) const
    {
        for (const SEntry& e : m_entries)
            if (e.node->shown && (e.node->totalCount != e.total || e.node->onlineCount != e.online))
                observer.nodeChanged(e.node);
    }

private:
    struct SEntry
    {
        TreeCtrlItem* node;
        int total;
        int online;
    };
    static constexpr qsizetype kLinear = 32;
    QVarLengthArray<SEntry, 16> m_entries;
    QSet<TreeCtrlItem*> m_index; // once the list is long
};

// ---------------------------------------------------------------- lists and indexes

void CDirectory::RemoveUserData()
{
    // The observer is told before and after, so it never sees half-cleared lists. The raw-pointer
    // containers are emptied before the owning lists destroy the nodes.
    m_pObserver->aboutToReset();
    m_topLevel.clear();
    m_people.Clear();
    m_departmentIndex.clear();
    m_departmentsByKey.clear();
    m_users.clear();
    m_departments.clear();
    m_unlisted.clear();
    m_bLinkedUsers = false;
    m_pObserver->reset();
}

TreeCtrlItem* CDirectory::CreateFavoritesRoot(const QString& name)
{
    auto root = std::make_unique<TreeCtrlItem>(name);
    // The key "-1" is the one CreateFolder and the folder code look up to find this root.
    root->KEY = QStringLiteral("-1");
    root->PKEY = QStringLiteral("00000000");
    root->HEADER = QStringLiteral("00000000");
    root->nodeType = 7;
    return AddDepartment(std::move(root));
}

// The flat index keeps only the last department added under a key, while the by-key list keeps all
// of them in the order they were added. The department is not linked into the tree here.
TreeCtrlItem* CDirectory::AddDepartment(std::unique_ptr<TreeCtrlItem> node)
{
    node->isUser = 0;
    node->listed = true;
    TreeCtrlItem* raw = node.get();
    m_departments.push_back(std::move(node));
    m_departmentIndex.insert(raw->KEY, raw);
    m_departmentsByKey[raw->KEY].append(raw);
    return raw;
}

void CDirectory::Reserve(qsizetype users)
{
    m_users.reserve(size_t(users));
    m_people.Reserve(users);
}

TreeCtrlItem* CDirectory::AddUser(std::unique_ptr<TreeCtrlItem> node)
{
    return AddListedUser(std::move(node), true);
}

// The rows are moved from, and each slot of the vector is left empty. Departments are added with
// their hash slot unused.
void CDirectory::AddRows(std::vector<std::unique_ptr<TreeCtrlItem>>& rows)
{
    // A new key costs a cache miss in the index: the slots of the keys a few rows
    // ahead are loaded while the current one is added.
    constexpr size_t kAhead = 16;
    const size_t n = rows.size();
    m_people.Reserve(qsizetype(m_people.Size() + n));
    size_t hashes[kAhead];
    // hashes works as a ring of 16 slots. With n = 40, slots 0..15 are filled first; at step i,
    // slot i % 16 is read and then refilled for row i + 16, so it is read before it is
    // overwritten.
    const auto ahead = [&](size_t i) {
        hashes[i % kAhead] = rows[i]->isUser ? CPeople::Hash(rows[i]->KEY) : 0;
        m_people.Prefetch(hashes[i % kAhead]);
    };
    for (size_t i = 0; i < std::min(n, kAhead); ++i)
        ahead(i);
    for (size_t i = 0; i < n; ++i) {
        const size_t hash = hashes[i % kAhead];
        if (rows[i]->isUser)
            AddListedUser(std::move(rows[i]), true, hash);
        else
            AddDepartment(std::move(rows[i]));
        if (i + kAhead < n)
            ahead(i + kAhead);
    }
}

TreeCtrlItem* CDirectory::AddListedUser(std::unique_ptr<TreeCtrlItem> node, bool indexed)
{
    const size_t hash = CPeople::Hash(node->KEY);
    return AddListedUser(std::move(node), indexed, hash);
}

// Appends the node to the end of the person's chain. When a second placement arrives, both the
// first and the new one are flagged multiPlaced; middle placements keep the flag they got when
// they were added. With indexed false, the person's indexed record stays the one it was.
TreeCtrlItem* CDirectory::AddListedUser(std::unique_ptr<TreeCtrlItem> node, bool indexed, size_t keyHash)
{
    node->isUser = 1;
    node->listed = true;
    TreeCtrlItem* raw = node.get();
    m_users.push_back(std::move(node));
    SPerson& person = m_people.FindOrAdd(raw->KEY, keyHash);
    if (indexed)
        person.indexed = raw;
    raw->nextPlacement = nullptr;
    raw->multiPlaced = person.last != nullptr;
    if (person.last) {
        person.first->multiPlaced = true;
        person.last->nextPlacement = raw;
    } else {
        person.first = raw;
    }
    person.last = raw;
    return raw;
}

// Detaches the node from the tree (counts and observer included), then moves its ownership to the
// unlisted list, so pointers to it stay valid. After that it unchains the node from its person.
void CDirectory::RemovePlacement(TreeCtrlItem* node)
{
    if (!node || !node->isUser || !node->listed)
        return;
    Remove(node);
    const auto it = std::find_if(m_users.rbegin(), m_users.rend(),
                                 [node](const std::unique_ptr<TreeCtrlItem>& n) { return n.get() == node; });
    if (it == m_users.rend())
        return;
    m_unlisted.push_back(std::move(*it));
    // std::next(it).base() turns the reverse iterator into the forward iterator of the same
    // element.
    m_users.erase(std::next(it).base());
    node->listed = false;
    SPerson* const person = m_people.Find(node->KEY);
    if (!person)
        return;
    // Finds the predecessor in the chain, so that first, or the predecessor's link, can skip the
    // node.
    TreeCtrlItem* before = nullptr;
    for (TreeCtrlItem* p = person->first; p && p != node; p = p->nextPlacement)
        before = p;
    (before ? before->nextPlacement : person->first) = node->nextPlacement;
    if (person->last == node)
        person->last = before;
    node->nextPlacement = nullptr;
    node->multiPlaced = false;
    // A person left with a single placement has it marked as not multiply placed again.
    if (person->first && !person->first->nextPlacement)
        person->first->multiPlaced = false;
    // With no placement left, indexed still points at the now unlisted node, which UpdateStatus
    // keeps updating.
    if (person->indexed == node && person->last)
        person->indexed = person->last;
}

// Appends in chain order and does not clear out.
void CDirectory::CollectPlacements(const QString& key, QList<TreeCtrlItem*>& out) const
{
    for (TreeCtrlItem* p = FirstPlacement(key); p; p = p->nextPlacement)
        out.append(p);
}

void CDirectory::CollectDepartments(const QString& key, QList<TreeCtrlItem*>& out) const
{
    // Appends every department with the key, in the order added; an unknown key adds nothing.
    out += m_departmentsByKey.value(key);
}

void CDirectory::CollectMembers(const TreeCtrlItem& department, QList<TreeCtrlItem*>& out)
{
    // An explicit stack: a hostile chart may nest departments thousands deep.
    std::vector<TreeCtrlItem*> stack(department.children.crbegin(), department.children.crend());
    while (!stack.empty()) {
        TreeCtrlItem* node = stack.back();
        stack.pop_back();
        if (!node->isUser) {
            stack.insert(stack.end(), node->children.crbegin(), node->children.crend());
            continue;
        }
        const QStringView key(node->KEY);
        // Keys shorter than 8 characters are always kept; otherwise the text from index 3 on is
        // tested.
        if (key.size() >= 8 && key.sliced(3).startsWith(u"99999"))
            continue; // a system account, never part of a group command
        out.append(node);
    }
}

// ---------------------------------------------------------------- the tree

TreeCtrlItem* CDirectory::FindParent(const TreeCtrlItem& node) const
{
    // The candidates come from the by-key list in the order added, and the first suitable one
    // wins.
    const auto it = m_departmentsByKey.constFind(node.PKEY);
    if (it == m_departmentsByKey.cend())
        return nullptr;
    for (TreeCtrlItem* candidate : *it) {
        // A department whose PKEY equals its own KEY would otherwise find itself.
        if (candidate == &node)
            continue;
        const int type = candidate->nodeType;
        if (node.isUser) {
            // Favorites entries need the favorites side, organization users the
            // organization; folders and the root take either.
            const bool suits = type == 2 || type == 7 || type == (node.favoriteEntry == 1 ? 1 : 0);
            if (suits && !HasUserChild(*candidate, node.KEY, &node))
                return candidate;
        } else if (node.nodeType == 0) {
            if (type == 0)
                return candidate;
        } else if (type == 1 || type == 7) {
            return candidate;
        }
    }
    return nullptr;
}

bool CDirectory::HasUserChild(const TreeCtrlItem& department, const QString& key,
                              const TreeCtrlItem* except) const
{
    // Through the person's few placements instead of the department's many children.
    if (except && except->KEY == key && !except->multiPlaced)
        return false; // the only placement of the person
    for (const TreeCtrlItem* placement = FirstPlacement(key); placement; placement = placement->nextPlacement)
        if (placement != except && placement->parent == &department)
            return true;
    return false;
}

bool CDirectory::CanLink(const TreeCtrlItem* node, const TreeCtrlItem* parent) const
{
    // A detached node has no parent and is not shown; a node with no parent that is shown sits at
    // the top level.
    const bool topLevel = !node->parent && node->shown;
    if (node->parent || topLevel)
        return false;
    // Only departments may go to the top level.
    if (!parent)
        return !node->isUser;
    if (parent->isUser)
        return false;
    if (node->isUser)
        return !HasUserChild(*parent, node->KEY, node);
    // The node is detached, so the only loop possible is the parent lying inside the node's own
    // subtree.
    for (const TreeCtrlItem* up = parent; up; up = up->parent)
        if (up == node)
            return false; // a loop would hang off nothing
    return true;
}

bool CDirectory::Link(TreeCtrlItem* node, TreeCtrlItem* parent, int* row, bool check)
{
    // Callers that have already checked, such as Rebuild and Insert, pass check false.
    if (check && !CanLink(node, parent))
        return false;
    QList<TreeCtrlItem*>& siblings = parent ? parent->children : m_topLevel;
    qsizetype pos = siblings.size();
    // Under the favorites root users are appended at the end. Elsewhere, with children [user,
    // user, dept, dept], the user goes to row 2.
    if (node->isUser && !parent->IsFavoritesRoot()) {
        // Children are kept as users then departments, so the first department is
        // found by halving.
        pos = std::partition_point(siblings.cbegin(), siblings.cend(),
                                   [](const TreeCtrlItem* c) { return c->isUser != 0; }) -
              siblings.cbegin();
    }
    siblings.insert(pos, node);
    // Tells Rebuild whether any user has parent links to clear.
    m_bLinkedUsers = m_bLinkedUsers || node->isUser;
    node->parent = parent;
    // Later siblings' hints may now be off by one; Row checks each hint before trusting it.
    node->rowHint = int(pos);
    if (!parent)
        node->shown = true;
    if (row)
        *row = int(pos);
    return true;
}

void CDirectory::SetShown(TreeCtrlItem* node, bool shown)
{
    // Iterative, like CollectMembers, so the depth of the subtree does not matter.
    std::vector<TreeCtrlItem*> stack{node};
    while (!stack.empty()) {
        TreeCtrlItem* n = stack.back();
        stack.pop_back();
        n->shown = shown;
        stack.insert(stack.end(), n->children.cbegin(), n->children.cend());
    }
}

void CDirectory::KeysBelow(const TreeCtrlItem* node, QStringList& keys)
{
    // A user gives its own key, without the sort.
    if (node->isUser) {
        keys.append(node->KEY);
        return;
    }
    std::vector<const TreeCtrlItem*> stack{node};
    while (!stack.empty()) {
        const TreeCtrlItem* n = stack.back();
        stack.pop_back();
        if (n->isUser)
            keys.append(n->KEY);
        else
            stack.insert(stack.end(), n->children.cbegin(), n->children.cend());
    }
    // The sort and the dedup apply to the whole list, so a person placed twice below the node is
    // counted once.
    keys.sort();
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

void CDirectory::Rebuild()
{
    m_pObserver->aboutToReset();
    m_topLevel.clear();
    const auto unlink = [](TreeCtrlItem* node) {
        node->parent = nullptr;
        node->children.clear();
        node->shown = false;
        node->rowHint = -1;
    };
    // Departments and unlisted nodes lose their links and their counts; the counts are rebuilt
    // from zero below.
    for (const auto* list : {&m_departments, &m_unlisted}) {
        for (const auto& node : *list) {
            unlink(node.get());
            node->totalCount = 0;
            node->onlineCount = 0;
        }
    }
    // Users that were never linked since the lists were filled (a fresh download) are
    // unlinked already: a pass over tens of thousands of nodes saved.
    if (m_bLinkedUsers)
        for (const auto& user : m_users)
            unlink(user.get());
    // Departments are linked in list order. One with no parent, or whose link is refused (for
    // example a loop through its own subtree), goes to the top level.
    for (const auto& department : m_departments) {
        TreeCtrlItem* parent = FindParent(*department);
        if (!parent || !Link(department.get(), parent, nullptr))
            Link(department.get(), nullptr, nullptr);
    }
    // Departments first, so that each user takes its parent's state as it is linked.
    for (TreeCtrlItem* top : std::as_const(m_topLevel))
        SetShown(top, true);
    const QLatin1String hidden(kHiddenKeyMark);
    // A person placed once gets the first suitable department with the key, so the
    // users of one department, who arrive one after another, share one look-up; and
    // adds to the counts above it at once. People placed more than once are counted
    // once all their placements are linked.
    const TreeCtrlItem* previous = nullptr;
    TreeCtrlItem* previousParent = nullptr;
    std::vector<TreeCtrlItem*> multiPlaced;
    for (const auto& user : m_users) {
        if (user->KEY.size() >= hidden.size() && user->KEY.contains(hidden))
            continue;
        // Rows of one department share their department key's text, so the pointers
        // usually tell at once.
        const bool samePKEY = previous && (user->PKEY.constData() == previous->PKEY.constData()
                                               ? user->PKEY.size() == previous->PKEY.size()
                                               : user->PKEY == previous->PKEY);
        // The cached parent is reused only for a person with one placement, on the same favorites
        // or organization side; for multiply placed people, FindParent's duplicate check depends
        // on the person.
        const bool sameAsPrevious =
            samePKEY && !user->multiPlaced && (user->favoriteEntry == 1) == (previous->favoriteEntry == 1);
        TreeCtrlItem* parent = sameAsPrevious ? previousParent : FindParent(*user);
        previous = user->multiPlaced ? nullptr : user.get();
        previousParent = parent;
        if (!parent)
            continue;
        // FindParent has already chosen a suitable department, so the check is skipped.
        Link(user.get(), parent, nullptr, false);
        user->shown = parent->shown;
        if (user->multiPlaced) {
            multiPlaced.push_back(user.get());
            continue;
        }
        const bool online = user->IsOnline();
        // A person with one placement adds one to every ancestor, and one online when online.
        for (TreeCtrlItem* up = parent; up; up = up->parent) {
            ++up->totalCount;
            up->onlineCount += online ? 1 : 0;
        }
    }
    // A person placed more than once is counted by AddContribution, once, when the loop reaches
    // the first placement that is in the tree. For a chain A (not linked) → B → C, only B triggers
    // it.
    for (TreeCtrlItem* user : multiPlaced) {
        TreeCtrlItem* const first = FirstPlacement(user->KEY);
        const TreeCtrlItem* firstInTree = first;
        // This ends at the user itself at the latest, because the user was linked.
        while (!firstInTree->parent)
            firstInTree = firstInTree->nextPlacement;
        if (firstInTree == user) // once per person, at the first placement in the tree
            AddContribution(first, +1, nullptr);
    }
    m_pObserver->reset();
}

// Links a detached node under parent, or at the top level when parent is null, and returns false
// when CanLink refuses. The people below it first withdraw their contributions, then add them
// again once the node is linked, so each department still counts a person once, however many of
// their placements lie below it.
bool CDirectory::Insert(TreeCtrlItem* node, TreeCtrlItem* parent)
{
    if (!node || !CanLink(node, parent))
        return false;
    QStringList keys;
    KeysBelow(node, keys);
    // The top level is always in view.
    const bool visible = parent ? parent->shown : true;
    // Where Link will put it, for the observer's about-to call.
    int row = parent ? int(parent->children.size()) : int(m_topLevel.size());
    if (parent && node->isUser && !parent->IsFavoritesRoot())
        row = int(std::partition_point(parent->children.cbegin(), parent->children.cend(),
                                       [](const TreeCtrlItem* c) { return c->isUser != 0; }) -
                  parent->children.cbegin());
    if (visible)
        m_pObserver->rowsAboutToBeInserted(parent, row, row);
    CTouched touched;
    for (const QString& key : std::as_const(keys))
        AddContribution(key, -1, &touched);
    Link(node, parent, &row, false);
    SetShown(node, visible);
    for (const QString& key : std::as_const(keys))
        AddContribution(key, +1, &touched);
    if (visible)
        m_pObserver->rowsInserted(parent, row, row);
    // Reported after the row insertion, so the observer sees the new row before count changes.
    touched.Report(*m_pObserver);
    return true;
}

void CDirectory::Remove(TreeCtrlItem* node)
{
    if (!node)
        return;
    // A detached node has row -1 and is left alone.
    const int row = Row(node);
    if (row < 0)
        return;
    TreeCtrlItem* parent = node->parent;
    const bool visible = node->shown;
    QStringList keys;
    KeysBelow(node, keys);
    if (visible)
        m_pObserver->rowsAboutToBeRemoved(parent, row, row);
    CTouched touched;
    for (const QString& key : std::as_const(keys))
        AddContribution(key, -1, &touched);
    (parent ? parent->children : m_topLevel).removeAt(row);
    node->parent = nullptr;
    node->rowHint = -1;
    SetShown(node, false); // nothing below it is in a view any more
    // The people below the node stay counted through their other placements still in the tree.
    for (const QString& key : std::as_const(keys))
        AddContribution(key, +1, &touched);
    if (visible)
        m_pObserver->rowsRemoved(parent, row, row);
    touched.Report(*m_pObserver);
}

int CDirectory::Row(const TreeCtrlItem* node) const
{
    // rowHint is written even on a const node; a stale or out-of-range hint falls back to a linear
    // search.
    if (!node->parent && !node->shown)
        return -1;
    const QList<TreeCtrlItem*>& siblings = node->parent ? node->parent->children : m_topLevel;
    const int hint = node->rowHint;
    if (hint >= 0 && hint < siblings.size() && siblings[hint] == node)
        return hint;
    node->rowHint = int(siblings.indexOf(node));
    return node->rowHint;
}

void CDirectory::AddContribution(const QString& key, int sign, CTouched* touched)
{
    AddContribution(FirstPlacement(key), sign, touched);
}

// Each department above any placement is counted once. For placements in D1 (offline) and D2
// (online), both under R, it gives total ±1 to D1, D2 and R, and online ±1 to D2 and R. Placements
// outside the tree contribute nothing.
void CDirectory::AddContribution(TreeCtrlItem* firstPlacement, int sign, CTouched* touched)
{
    // Every department above any placement, once, online when any placement below it is.
    QVarLengthArray<std::pair<TreeCtrlItem*, bool>, 16> above;
    for (const TreeCtrlItem* placement = firstPlacement; placement; placement = placement->nextPlacement) {
        const bool online = placement->IsOnline();
        for (TreeCtrlItem* up = placement->parent; up; up = up->parent) {
            auto seen =
                std::find_if(above.begin(), above.end(), [up](const auto& a) { return a.first == up; });
            if (seen == above.end()) {
                above.append({up, online});
                continue;
            }
            // Everything above was reached before, and is online already if this is.
            if (!online || seen->second)
                break;
            seen->second = true;
        }
    }
    for (const auto& [department, online] : above) {
        // Touched before the counts change, so that the snapshot holds the old values.
        if (touched)
            touched->Touch(department);
        department->totalCount += sign;
        if (online)
            department->onlineCount += sign;
    }
}

// ---------------------------------------------------------------- presence and marks

int CDirectory::UpdateStatus(const QString& key, int status, QStringView loginType)
{
    const bool own = !m_strOwnKey.isEmpty() && key == m_strOwnKey;
    if (own) {
        if (status == 0)
            status = 7; // we are connected, so at most away
        m_pObserver->ownStatusChanged(status);
    }
    // Placements outside the tree take the change as well: the view reads the model,
    // so a placement shows the right state the moment it is placed again.
    const auto apply = [&](TreeCtrlItem* node) {
        // The change counts if either the status or the login type differs.
        bool changed = node->STATUS != status;
        node->STATUS = status;
        changed = node->SetLoginType(loginType) || changed;
        if (changed)
            Changed(node);
    };
    const SPerson* found = m_people.Find(key);
    // A copy, so an unknown key is handled as an empty record.
    const SPerson person = found ? *found : SPerson();
    if (person.indexed && !person.indexed->listed)
        apply(person.indexed); // the person's last known record after leaving every place
    if (!person.first)
        return 0;
    // Counts change only when a placement in the tree moves between online and offline
    // (to or from 0 and 8 alike).
    const bool online = TreeCtrlItem::IsOnlineStatus(status);
    bool moves = false;
    int placements = 0;
    // Counts every placement, including those outside the tree; only placements in the tree can
    // cause a move.
    for (const TreeCtrlItem* n = person.first; n; n = n->nextPlacement, ++placements)
        moves = moves || (n->parent && n->IsOnline() != online);
    CTouched touched;
    // The contribution is withdrawn with the old statuses, the statuses are applied, then it is
    // added with the new ones.
    if (moves)
        AddContribution(person.first, -1, &touched);
    for (TreeCtrlItem* node = person.first; node; node = node->nextPlacement)
        apply(node);
    if (moves) {
        AddContribution(person.first, +1, &touched);
        touched.Report(*m_pObserver);
    }
    return placements;
}

int CDirectory::UpdateNickname(const QString& key, const QString& nickname)
{
    // Returns the number of placements, including those whose nickname was already the same.
    if (!m_strOwnKey.isEmpty() && key == m_strOwnKey)
        m_pObserver->ownNicknameChanged(nickname);
    int placements = 0;
    for (TreeCtrlItem* node = FirstPlacement(key); node; node = node->nextPlacement, ++placements) {
        if (node->NICKNAME == nickname)
            continue;
        node->NICKNAME = nickname;
        Changed(node);
    }
    return placements;
}

void CDirectory::SetTimecard(const QString& key, int timecardState, int holidayFlag)
{
    for (TreeCtrlItem* node = FirstPlacement(key); node; node = node->nextPlacement) {
        if (node->timecardState == timecardState && node->holidayFlag == holidayFlag)
            continue;
        node->timecardState = timecardState;
        node->holidayFlag = holidayFlag;
        Changed(node);
    }
}

void CDirectory::ClearTimecards()
{
    // Only listed users are cleared, not unlisted ones.
    for (const auto& node : m_users) {
        if (node->timecardState == 0 && node->holidayFlag == 0)
            continue;
        node->timecardState = 0;
        node->holidayFlag = 0;
        Changed(node.get());
    }
}

void CDirectory::SetAllOffline()
{
    for (const auto& node : m_users) {
        bool changed = node->STATUS != 0;
        node->STATUS = 0;
        changed = node->SetLoginType(u"0") || changed;
        if (changed)
            Changed(node.get());
    }
    // Online counts are zeroed directly, while total counts stay as they are.
    for (const auto& node : m_departments) {
        if (node->onlineCount == 0)
            continue;
        node->onlineCount = 0;
        Changed(node.get());
    }
}

int CDirectory::ApplyStatusList(QStringView list, int maxEntries)
{
    // Each entry is "key:status[:rest]"; ForEachEntry guarantees the first colon exists. For
    // "k1:8:2", the key is "k1", the status is ProtocolNumber("8") and the rest is "2"; with no
    // second colon the rest is empty. The result is the number of entries applied.
    return ForEachEntry(list, maxEntries, [this](QStringView entry) {
        const qsizetype colon1 = entry.indexOf(QLatin1Char(':'));
        const qsizetype colon2 = entry.indexOf(QLatin1Char(':'), colon1 + 1);
        const QStringView status =
            colon2 < 0 ? entry.sliced(colon1 + 1) : entry.sliced(colon1 + 1, colon2 - colon1 - 1);
        const QStringView rest = colon2 < 0 ? QStringView() : entry.sliced(colon2 + 1);
        UpdateStatus(LookupKey(entry.first(colon1)), ProtocolNumber(status), rest);
    });
}

int CDirectory::ApplyTimecardList(QStringView list, int maxEntries)
{
    // Cleared first, so keys absent from the list end with state 0.
    ClearTimecards();
    return ForEachEntry(list, maxEntries, [this](QStringView entry) {
        const QStringView a = EntryField(entry, 1);
        const QStringView b = EntryField(entry, 2);
        const QStringView c = EntryField(entry, 3);
        // For "k:1:0:1", field 2 is not "1", so field 1 gives state 2, and field 3 gives holiday
        // flag 1. Missing fields are empty and give 0.
        const int state = b == u"1" ? 1 : a == u"1" ? 2 : 0;
        SetTimecard(LookupKey(EntryField(entry, 0)), state, c == u"1" ? 1 : 0);
    });
}

// ---------------------------------------------------------------- copies and folders

TreeCtrlItem* CDirectory::CopyNodeUnder(const TreeCtrlItem& source, TreeCtrlItem& target)
{
    // A department copied into itself or below itself would never end.
    for (const TreeCtrlItem* up = &target; up; up = up->parent)
        if (up == &source)
            return nullptr;
    // A person already under the target gets no second placement there.
    if (source.isUser && HasUserChild(target, source.KEY, nullptr))
        return nullptr; // one placement per person and folder
    const QList<TreeCtrlItem*> children = source.children;
    auto copy = source.CloneRecord();
    // Every copy becomes type 1 and points at the target by PKEY.
    copy->nodeType = 1;
    copy->PKEY = target.KEY;
    // A user copy is added with indexed true, so it becomes the person's indexed record.
    TreeCtrlItem* raw = source.isUser ? AddUser(std::move(copy)) : AddDepartment(std::move(copy));
    Insert(raw, &target);
    if (!source.isUser)
        for (const TreeCtrlItem* child : children)
            CopyNodeUnder(*child, *raw);
    return raw;
}

TreeCtrlItem* CDirectory::CreateFolder(const QString& name, const QString& folderKey,
                                       const QString& parentFolderKey)
{
    // An existing key is renamed and returned, whatever parentFolderKey says.
    if (TreeCtrlItem* folder = FindDepartment(folderKey)) {
        if (folder->NAME != name) {
            folder->NAME = name; // a rename
            Changed(folder);
        }
        return folder;
    }
    if (parentFolderKey != u"0")
        return nullptr; // folders are made at the top of the favorites only
    TreeCtrlItem* root = FindDepartment(QStringLiteral("-1"));
    if (!root)
        return nullptr;
    // Only a template on the stack: CopyNodeUnder stores a clone, and turns its type 7 into 1.
    TreeCtrlItem fresh(name);
    fresh.KEY = folderKey;
    fresh.PKEY = QStringLiteral("-1");
    fresh.nodeType = 7;
    fresh.folderFlag = 1;
    return CopyNodeUnder(fresh, *root);
}

int CDirectory::AddUsersToFolder(const QString& folderKey, const QStringList& keys)
{
    TreeCtrlItem* folder = FindDepartment(folderKey);
    if (!folder)
        return 0;
    int copies = 0;
    // Missing users are skipped; a key given twice gets its second copy refused by HasUserChild.
    for (const QString& key : keys)
        if (const TreeCtrlItem* user = FindUser(key))
            copies += CopyNodeUnder(*user, *folder) ? 1 : 0;
    return copies;
}

// ---------------------------------------------------------------- organization changes

void CDirectory::PlaceInDepartments(TreeCtrlItem* node, const QString& departmentKey)
{
    // Nodes with the hidden mark in their key are never placed.
    if (node->KEY.contains(QLatin1String(kHiddenKeyMark)))
        return;
    // Company changes place people in the organization only: favorites copies of a
    // department are the user's own choice.
    const QList<TreeCtrlItem*> targets = m_departmentsByKey.value(departmentKey);
    bool placed = false;
    for (TreeCtrlItem* department : targets) {
        if (department->nodeType != 0)
            continue;
        // The node itself goes to the first department that accepts it; every later one gets a
        // new, non-indexed placement. A refused clone is sent to the unlisted list, while a
        // refused original is offered to the next department.
        TreeCtrlItem* placement = placed ? AddListedUser(node->CloneRecord(), false) : node;
        if (Insert(placement, department))
            placed = true;
        else if (placement != node)
            RemovePlacement(placement);
    }
}

TreeCtrlItem* CDirectory::AddCompanyGroup(const QString& name, const QString& key, const QString& parentKey,
                                          const QString& header)
{
    auto node = std::make_unique<TreeCtrlItem>(name);
    node->KEY = key;
    node->PKEY = parentKey;
    node->HEADER = header;
    TreeCtrlItem* raw = AddDepartment(std::move(node));
    const QList<TreeCtrlItem*> targets = m_departmentsByKey.value(parentKey);
    bool placed = false;
    for (TreeCtrlItem* department : targets) {
        // Only organization departments (type 0) with the parent key take the group, and never the
        // group itself.
        if (department == raw || department->nodeType != 0)
            continue;
        // Later placements are clones of the group.
        TreeCtrlItem* placement = placed ? AddDepartment(raw->CloneRecord()) : raw;
        placed = Insert(placement, department) || placed;
    }
    if (!placed)
        Insert(raw, nullptr); // where the next rebuild would put it: the top level
    return raw;
}

void CDirectory::ModifyCompanyGroup(const QString& key, const QString& name, const QString& header)
{
    // Every department with the key, on either side, is renamed.
    for (TreeCtrlItem* department : m_departmentsByKey.value(key)) {
        department->NAME = name;
        department->HEADER = header;
        Changed(department);
    }
}

void CDirectory::DeleteCompanyGroup(const QString& key)
{
    // The nodes stay listed: only the tree loses them (and everything below them).
    for (TreeCtrlItem* department : m_departmentsByKey.value(key))
        Remove(department);
}

TreeCtrlItem* CDirectory::AddCompanyUser(std::unique_ptr<TreeCtrlItem> node)
{
    // Forced to the organization side, then placed under the departments of its own PKEY.
    node->nodeType = 0;
    node->favoriteEntry = 0;
    TreeCtrlItem* raw = AddUser(std::move(node));
    PlaceInDepartments(raw, raw->PKEY);
    return raw;
}

bool CDirectory::ModifyCompanyUser(const SUserChange& change)
{
    TreeCtrlItem* indexed = FindUser(change.KEY);
    if (!indexed)
        return false;
    // The department keys the person should be in, taken from change.PKEY by LeadingFields.
    QStringList wanted = LeadingFields(change.PKEY);
    const auto apply = [&change](TreeCtrlItem* node) {
        node->NAME = change.NAME;
        node->EMAIL = change.EMAIL;
        node->LOCALPHONE = change.LOCALPHONE;
        node->POSITION = change.POSITION;
        node->SEX = change.SEX;
        node->BASEGROUP = change.BASEGROUP;
        node->LONGNAME = change.LONGNAME;
        node->SHORTNAME = change.SHORTNAME;
    };
    QList<TreeCtrlItem*> placements; // a copy: placements leave as we go
    CollectPlacements(change.KEY, placements);
    const TreeCtrlItem* last = nullptr;
    // Organization placements whose department is still wanted are kept, and that key is struck
    // out; the others are unlisted. With placements in D1 and D2 and wanted [D2, D3], D1 goes, D2
    // stays and D3 is added below.
    for (TreeCtrlItem* placement : placements) {
        apply(placement);
        Changed(placement);
        last = placement;
        if (placement->favoriteEntry == 1 || placement->nodeType == 1)
            continue; // the favorites side is the user's own, not the organization's
        if (wanted.contains(placement->PKEY)) {
            wanted.removeAll(placement->PKEY);
            continue;
        }
        RemovePlacement(placement);
    }
    if (!last) {
        // No placement left to copy from: the record the index still holds.
        apply(indexed);
        last = indexed;
    }
    // Left-over keys get one new placement each, cloned from the last placement processed.
    wanted.removeDuplicates();
    for (const QString& departmentKey : std::as_const(wanted)) {
        auto copy = last->CloneRecord();
        copy->PKEY = departmentKey;
        copy->nodeType = 0;
        copy->favoriteEntry = 0;
        PlaceInDepartments(AddListedUser(std::move(copy), false), departmentKey);
    }
    return true;
}

void CDirectory::DeleteCompanyUser(const QString& key)
{
    // The placements stay listed and indexed; only the tree loses them.
    QList<TreeCtrlItem*> placements;
    CollectPlacements(key, placements);
    // This includes favorites placements.
    for (TreeCtrlItem* placement : std::as_const(placements))
        Remove(placement);
}

// ---------------------------------------------------------------- favorites deleted

void CDirectory::RemoveSubtree(TreeCtrlItem* node)
{
    if (!node)
        return;
    // Detached first, so the observer gets one removal and the counts are updated once for the
    // whole subtree.
    Remove(node);
    std::vector<TreeCtrlItem*> stack{node};
    while (!stack.empty()) {
        TreeCtrlItem* current = stack.back();
        stack.pop_back();
        // Children are pushed before the node is handled, because RemovePlacement takes a user out
        // of its department's children list.
        stack.insert(stack.end(), current->children.cbegin(), current->children.cend());
        if (current->isUser) {
            RemovePlacement(current);
            continue;
        }
        // Departments already unlisted are skipped.
        if (!current->listed)
            continue;
        const auto it =
            std::find_if(m_departments.begin(), m_departments.end(),
                         [current](const std::unique_ptr<TreeCtrlItem>& n) { return n.get() == current; });
        if (it == m_departments.end())
            continue;
        m_unlisted.push_back(std::move(*it));
        m_departments.erase(it);
        current->listed = false;
        // The by-key list loses the department. The flat index is dropped when no department with
        // the key remains, or moved to the last remaining one if it pointed here.
        const auto same = m_departmentsByKey.find(current->KEY);
        if (same != m_departmentsByKey.end()) {
            same->removeOne(current);
            if (same->isEmpty()) {
                m_departmentsByKey.erase(same);
                m_departmentIndex.remove(current->KEY);
            } else if (m_departmentIndex.value(current->KEY) == current) {
                m_departmentIndex.insert(current->KEY, same->last());
            }
        }
    }
}
