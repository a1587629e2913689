/*
 * Keeps a memo's recipients and attachments apart from its window. Recipients go in by key, once
 * each, from single users or from every copy of a department. A file joins only when KeyRequested
 * and then KeyArrived name the same path. After an upload run, SetFileKeys records which files got
 * a file key, FilesToRenew lists those needing a fresh upload key, and SendRequest names only the
 * keyed files.
 */
#include "CMemoDraft.h"

#include "directory/CDirectory.h"
#include "protocol/CXmlWork.h"

#include <QFileInfo>

CMemoDraft::CMemoDraft(const CDirectory& directory, TextOf textOf)
    : m_directory(directory), m_textOf(std::move(textOf))
{
    // Without a TextOf, a chip reads as the node's NAME.
    if (!m_textOf)
        m_textOf = [](const TreeCtrlItem& node) { return node.NAME; };
}

// ---------------------------------------------------------------- recipients

bool CMemoDraft::AddRecipient(const QString& key, const QString& text)
{
    // Refusing repeats keeps RecipientKeys free of duplicates, so a colleague reached through two
    // departments is added once.
    if (key.isEmpty() || HasRecipient(key))
        return false;
    m_recipients.append({key, text});
    return true;
}

int CMemoDraft::AddNode(const TreeCtrlItem& node)
{
    // A user yields 1 when added and 0 when already there.
    if (node.isUser)
        return AddRecipient(node.KEY, m_textOf(node)) ? 1 : 0;
    // A department may stand in several places (copied into favorites); its people are
    // those below any of them.
    QList<TreeCtrlItem*> departments;
    m_directory.CollectDepartments(node.KEY, departments);
    // When the directory lists no department under this key, the node itself is searched for
    // members.
    if (departments.isEmpty())
        departments << const_cast<TreeCtrlItem*>(&node);
    // Only new recipients are counted: a department of 3 with one already chosen returns 2.
    int added = 0;
    for (const TreeCtrlItem* department : std::as_const(departments)) {
        QList<TreeCtrlItem*> members;
        CDirectory::CollectMembers(*department, members);
        for (const TreeCtrlItem* member : std::as_const(members))
            if (AddRecipient(member->KEY, m_textOf(*member)))
                ++added;
    }
    return added;
}

bool CMemoDraft::RemoveRecipient(int index)
{
    if (index < 0 || index >= m_recipients.size())
        return false;
    m_recipients.removeAt(index);
    return true;
}

bool CMemoDraft::HasRecipient(const QString& key) const
{
    for (const SRecipient& recipient : m_recipients)
        if (recipient.key == key)
            return true;
    return false;
}

QStringList CMemoDraft::RecipientKeys() const
{
    QStringList keys;
    for (const SRecipient& recipient : m_recipients)
        keys << recipient.key;
    return keys;
}

QStringList CMemoDraft::RecipientTexts() const
{
    QStringList texts;
    for (const SRecipient& recipient : m_recipients)
        texts << recipient.text;
    return texts;
}

QString CMemoDraft::RecipientsText() const
{
    QString text;
    // Keys "a" and "b" give "a,b,", with a trailing comma; no recipients give an empty string.
    for (const SRecipient& recipient : m_recipients)
        text += recipient.key + QLatin1Char(',');
    return text;
}

// ---------------------------------------------------------------- attachments

void CMemoDraft::KeyRequested(const QString& path)
{
    // Nothing is deduplicated: a path asked twice is matched by two answers, one removeOne each.
    m_requested << path;
}

CMemoDraft::EAttach CMemoDraft::KeyArrived(const QString& token, const QString& path)
{
    // Only a path this window chose: an answer cannot make it read any other file.
    if (!m_requested.removeOne(path))
        return EAttach::NotAsked;
    // A failed upload keeps its row and takes the fresh token, instead of a second row for the
    // same file.
    for (SAttachment& file : m_attachments) {
        if (file.path == path && file.fileKey.isEmpty() && file.token.isEmpty()) {
            file.token = token;
            return EAttach::Renewed;
        }
    }
    // The count is checked after the renewal loop, so a file renewed at five attachments still
    // gets its key.
    if (m_attachments.size() >= kMaxAttachments)
        return EAttach::TooMany;
    const QFileInfo info(path);
    // The file is checked as it stands when the answer comes, not when the key was asked for.
    if (!info.exists() || info.isDir())
        return EAttach::Missing;
    const qint64 size = info.size();
    // Exactly 102400000 bytes is still taken; one byte more is refused.
    if (size > kMaxAttachmentBytes)
        return EAttach::TooLarge;
    SAttachment file;
    file.name = info.fileName();
    file.sizeText = QString::number(size);
    file.path = path;
    file.size = size;
    file.token = token;
    m_attachments.append(file);
    return EAttach::Added;
}

bool CMemoDraft::RemoveAttachment(int index)
{
    if (index < 0 || index >= m_attachments.size())
        return false;
    m_attachments.removeAt(index);
    return true;
}

bool CMemoDraft::DroppedPathFits(const QString& path)
{
    return !path.isEmpty() && path.size() <= kMaxDroppedPathChars;
}

// ---------------------------------------------------------------- sending

QList<SMemoUploadItem> CMemoDraft::UploadItems(QList<int>* rows) const
{
    QList<SMemoUploadItem> items;
    // Clearing rows first keeps rows[i] pointing at the attachment of items[i].
    if (rows)
        rows->clear();
    for (int i = 0; i < m_attachments.size(); ++i) {
        const SAttachment& file = m_attachments[i];
        if (!file.fileKey.isEmpty())
            continue; // uploaded by an earlier try: its key is still good for the memo
        items.append({file.name, file.path, file.size, file.token});
        if (rows)
            rows->append(i);
    }
    return items;
}

void CMemoDraft::SetFileKeys(const QList<int>& rows, const QStringList& keys)
{
    // Pairs rows[i] with keys[i] and stops at the shorter list; a row outside the attachments is
    // skipped.
    for (int i = 0; i < rows.size() && i < keys.size(); ++i) {
        const int row = rows[i];
        if (row < 0 || row >= m_attachments.size())
            continue;
        m_attachments[row].fileKey = keys[i];
        if (keys[i].isEmpty())
            m_attachments[row].token.clear(); // the server takes a key once
    }
}

QStringList CMemoDraft::FilesToRenew() const
{
    QStringList paths;
    // A file with neither key is one whose upload used its token and failed.
    for (const SAttachment& file : m_attachments)
        if (file.fileKey.isEmpty() && file.token.isEmpty())
            paths << file.path;
    return paths;
}

QStringList CMemoDraft::FilesWithoutKey() const
{
    QStringList names;
    for (const SAttachment& file : m_attachments)
        if (file.fileKey.isEmpty())
            names << file.name;
    return names;
}

QString CMemoDraft::SendRequest(COM_TXT::CXmlWork& work, const QString& plainBody) const
{
    QList<COM_TXT::CXmlWork::SMemoFile> files;
    // Files without a file key are left out; FilesWithoutKey names them.
    for (const SAttachment& file : m_attachments)
        if (!file.fileKey.isEmpty())
            files.append({file.name, file.fileKey, file.sizeText});
    return work.MakeMemoSendData(RecipientKeys(), plainBody, false, false, files);
}
