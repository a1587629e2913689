// Memos: stored with their recipients, pushed to whoever is signed in, handed out
// again to those who were not, and marked read by their recipients only.
#include "CMessengerServer.h"

#include "SrvLog.h"

#include <QSet>

namespace SRV {

namespace {

constexpr int kMaxFileNameChars = 260;
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

} // namespace

QString CMessengerServer::MemoDocument(const QString& operation, const SMemo& memo)
{
    m_out.StartRequest(QStringLiteral("ALARM"), operation);
    m_out.SetAttrib(QStringLiteral("USERKEY"), memo.sender);
    // Whole seconds since 1970, the form without a "T" that every client reads.
    m_out.SetAttrib(QStringLiteral("SENDTIME"), QString::number(memo.timeMs / 1000));
    m_out.SetAttrib(QStringLiteral("INDEX"), QString::number(memo.index));
    m_out.SetAttrib(QStringLiteral("MEMO"), memo.body);
    m_out.SetAttrib(QStringLiteral("CHECK"), QString::number(memo.check));
    m_out.SetAttrib(QStringLiteral("TODO"), QString::number(memo.todo));
    // The client sends the editor's plain text, so it is shown as plain text.
    m_out.SetAttrib(QStringLiteral("TYPE"), QStringLiteral("normal"));
    if (!memo.files.isEmpty() || !memo.recipients.isEmpty()) {
        m_out.IntoElem();
        for (const SMemoFile& file : memo.files) {
            m_out.AddElem(QStringLiteral("FILE"), file.name);
            m_out.SetAttrib(QStringLiteral("FILEKEY"), file.fileKey);
            m_out.SetAttrib(QStringLiteral("SIZE"), QString::number(file.size));
        }
        for (const QString& recipient : memo.recipients) {
            m_out.AddElem(QStringLiteral("CC"));
            m_out.SetAttrib(QStringLiteral("USERKEY"), recipient);
        }
        m_out.OutOfElem();
    }
    return m_out.GetDoc();
}

void CMessengerServer::HandleMemoSend(CSession* s, SRequest& r)
{
    // The sender is the signed-in user, whatever the request names.
    const QString named = r.Attr("SENDUSERKEY");
    if (!named.isEmpty() && named != s->userKey)
        Log(1, QStringLiteral("session %1 (%2): memo names sender \"%3\"; sent as the signed-in user")
                   .arg(s->Id())
                   .arg(s->userKey, named.left(64)));

    SMemo memo;
    memo.sender = s->userKey;
    memo.timeMs = Now();
    memo.body = r.doc->GetData();
    memo.check = r.Attr("CHECKMEMO") == u"1" ? 1 : 0;
    memo.todo = r.Attr("TODO") == u"1" ? 1 : 0;
    if (memo.body.size() > m_config.maxMemoChars) {
        Refuse(s, r,
               QStringLiteral("memo of %1 characters, at most %2")
                   .arg(memo.body.size())
                   .arg(m_config.maxMemoChars));
        return;
    }

    QSet<QString> seen;
    const QStringList keys = r.Attr("USERKEY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : keys) {
        const QString key = raw.trimmed();
        if (key.isEmpty() || seen.contains(key))
            continue;
        if (!m_company.UserByKey(key)) {
            Refuse(s, r, QStringLiteral("recipient \"%1\" is not in the company").arg(key.left(64)));
            return;
        }
        seen.insert(key);
        memo.recipients << key;
        if (memo.recipients.size() > m_config.maxMemoRecipients) {
            Refuse(s, r, QStringLiteral("more than %1 recipients").arg(m_config.maxMemoRecipients));
            return;
        }
    }
    if (memo.recipients.isEmpty()) {
        Refuse(s, r, QStringLiteral("no recipient"));
        return;
    }

    // The attachments follow the operation element as its siblings.
    while (r.doc->FindElem(QStringLiteral("FILE"))) {
        if (memo.files.size() >= m_config.maxMemoFiles) {
            Refuse(s, r, QStringLiteral("more than %1 attachments").arg(m_config.maxMemoFiles));
            return;
        }
        const QString fileKey = r.doc->GetAttrib(QStringLiteral("FILEKEY"));
        const std::optional<SUpload> upload = m_store.Upload(fileKey);
        // A file is the sender's to pass on when he uploaded it or is on a memo carrying
        // it (forwarding); a key guessed or seen elsewhere is not.
        if (!upload || (upload->uploader != s->userKey && !m_store.OnMemoWithFile(fileKey, s->userKey))) {
            Refuse(s, r, QStringLiteral("attachment \"%1\" is not the sender's").arg(fileKey.left(64)));
            return;
        }
        memo.files.append({fileKey, r.doc->GetData().left(kMaxFileNameChars), upload->size});
    }

    if (DeliverMemo(memo) == 0) {
        Log(0, QStringLiteral("session %1 (%2): memo not stored").arg(s->Id()).arg(s->userKey));
        return;
    }
    Log(2, QStringLiteral("session %1 (%2): memo %3 to %4 recipient(s), %5 file(s)")
               .arg(s->Id())
               .arg(s->userKey)
               .arg(memo.index)
               .arg(memo.recipients.size())
               .arg(memo.files.size()));
}

qint64 CMessengerServer::DeliverMemo(SMemo& memo, int* sessionsReached)
{
    memo.index = m_store.AddMemo(memo);
    if (memo.index == 0)
        return 0;
    const QString doc = MemoDocument(QStringLiteral("MEMOREVDATA"), memo);
    int reached = 0;
    for (const QString& recipient : std::as_const(memo.recipients)) {
        reached += int(m_byUser.count(recipient));
        SendToUser(recipient, doc);
    }
    if (sessionsReached)
        *sessionsReached = reached;
    return memo.index;
}

void CMessengerServer::HandleNewMemoReq(CSession* s, SRequest& r)
{
    // OLDDAY: how many days back to look; none (or 0) means every unread memo.
    bool ok = false;
    const qint64 days = r.Attr("OLDDAY").trimmed().toLongLong(&ok);
    const qint64 since = ok && days > 0 && days < 100000 ? Now() - days * kMsPerDay : 0;
    const QList<qint64> unread = m_store.UnreadMemos(s->userKey, since);
    for (const qint64 index : unread)
        if (const std::optional<SMemo> memo = m_store.Memo(index))
            s->SendText(MemoDocument(QStringLiteral("NEWMEMORES"), *memo));
}

void CMessengerServer::HandleMemoRead(CSession* s, SRequest& r)
{
    bool ok = false;
    const qint64 index = r.Attr("INDEX").trimmed().toLongLong(&ok);
    if (!ok || !m_store.MarkMemoRead(index, s->userKey, Now()))
        Refuse(s, r,
               QStringLiteral("memo \"%1\" was not received by this user").arg(r.Attr("INDEX").left(64)));
}

} // namespace SRV
