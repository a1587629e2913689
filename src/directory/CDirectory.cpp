#include "CDirectory.h"

#include "app/ProtocolNumbers.h"

void TreeCtrlItem::SetLoginType(const QString& loginType)
{
    pcLoginType = QStringLiteral("0");
    mobileLoginType = QStringLiteral("0");
    if (loginType.isEmpty() || loginType == u"0")
        return;
    const QStringList fields = loginType.split(QLatin1Char(','));
    for (int i = 0; i < 2 && i < fields.size(); ++i) {
        const QString& field = fields[i];
        if (field.isEmpty())
            continue;
        if (field == u"4")
            mobileLoginType = field;
        else
            pcLoginType = field;
    }
}

void CDirectory::RemoveUserData()
{
    m_userIndex.clear();
    m_departmentIndex.clear();
    m_placements.clear();
    m_users.clear();
    m_departments.clear();
}

TreeCtrlItem* CDirectory::CreateFavoritesRoot(const QString& name)
{
    auto root = std::make_unique<TreeCtrlItem>(name);
    root->KEY = QStringLiteral("-1");
    root->PKEY = QStringLiteral("00000000");
    root->HEADER = QStringLiteral("00000000");
    root->nodeType = 7;
    return AddDepartment(std::move(root));
}

TreeCtrlItem* CDirectory::AddDepartment(std::unique_ptr<TreeCtrlItem> node)
{
    node->isUser = 0;
    TreeCtrlItem* raw = node.get();
    m_departments.push_back(std::move(node));
    m_departmentIndex.insert(raw->KEY, raw);
    return raw;
}

TreeCtrlItem* CDirectory::AddUser(std::unique_ptr<TreeCtrlItem> node)
{
    node->isUser = 1;
    TreeCtrlItem* raw = node.get();
    m_users.push_back(std::move(node));
    m_userIndex.insert(raw->KEY, raw);
    m_placements[raw->KEY].append(raw);
    return raw;
}

void CDirectory::CollectPlacements(const QString& key, QList<TreeCtrlItem*>& out) const
{
    out += m_placements.value(key);
}

int CDirectory::UpdateStatus(const QString& key, int status, const QString& loginType)
{
    if (status == 0 && !m_strOwnKey.isEmpty() && key == m_strOwnKey)
        status = 7; // we are connected, so at most away
    const auto it = m_placements.constFind(key);
    if (it == m_placements.cend())
        return 0;
    for (TreeCtrlItem* node : *it) {
        node->STATUS = status;
        node->SetLoginType(loginType);
    }
    return int(it->size());
}

int CDirectory::UpdateNickname(const QString& key, const QString& nickname)
{
    const auto it = m_placements.constFind(key);
    if (it == m_placements.cend())
        return 0;
    for (TreeCtrlItem* node : *it)
        node->NICKNAME = nickname;
    return int(it->size());
}

void CDirectory::SetAllOffline()
{
    for (const auto& node : m_users) {
        node->STATUS = 0;
        node->pcLoginType = QStringLiteral("0");
        node->mobileLoginType = QStringLiteral("0");
    }
}

int CDirectory::ApplyStatusList(const QString& list, int maxEntries)
{
    int applied = 0;
    qsizetype pos = 0;
    while (applied < maxEntries) {
        const qsizetype end = list.indexOf(QLatin1Char('|'), pos);
        if (end < 0)
            break; // text after the last "|" is not an entry
        const QStringView entry = QStringView(list).mid(pos, end - pos);
        const qsizetype colon1 = entry.indexOf(QLatin1Char(':'));
        if (colon1 < 0)
            break;
        const qsizetype colon2 = entry.indexOf(QLatin1Char(':'), colon1 + 1);
        const QStringView statusText =
            colon2 < 0 ? entry.mid(colon1 + 1) : entry.mid(colon1 + 1, colon2 - colon1 - 1);
        const QString rest = colon2 < 0 ? QString() : entry.mid(colon2 + 1).toString();
        UpdateStatus(entry.left(colon1).toString(), ProtocolNumber(statusText), rest);
        ++applied;
        pos = end + 1;
    }
    return applied;
}

TreeCtrlItem* CDirectory::CopyNodeUnder(const TreeCtrlItem& source, TreeCtrlItem& target)
{
    // A department copied into itself or below itself would never end.
    for (const TreeCtrlItem* up = &target; up; up = up->parent)
        if (up == &source)
            return nullptr;
    const QList<TreeCtrlItem*> children = source.children;
    auto copy = std::make_unique<TreeCtrlItem>(source);
    copy->nodeType = 1;
    copy->PKEY = target.KEY;
    copy->parent = &target;
    copy->children.clear();
    copy->shown = false;
    TreeCtrlItem* raw = source.isUser ? AddUser(std::move(copy)) : AddDepartment(std::move(copy));
    target.children.append(raw);
    if (!source.isUser)
        for (const TreeCtrlItem* child : children)
            CopyNodeUnder(*child, *raw);
    return raw;
}
