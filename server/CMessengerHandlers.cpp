// The server side of each operation: what it checks, what it keeps and what it answers.
#include "CMessengerServer.h"

#include "PasswordHash.h"
#include "SrvLog.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace SRV {

namespace {

// Upper bound, in characters, on names, tags, formatting attributes and the IDs that are logged.
constexpr int kMaxNameChars = 200;
// Most members a room may have, checked when creating a room and when inviting.
constexpr int kMaxRoomMembers = 500;
// Largest page HandleGetTalk returns.
constexpr int kMaxPageRows = 200;
// Characters of a room's last message shown in ROOMLIST.
constexpr int kLastMessagePreviewChars = 100;
// A generous row budget for frames that must stay under the decimal header's limit.
constexpr qsizetype kDecimalPartBytes = 40 * 1000;
// Row budget for a compressed list part under decimal framing.
constexpr qsizetype kDecimalZipPartBytes = 300 * 1000;
// Row budget for a list part under length-prefixed framing.
constexpr qsizetype kLengthPartBytes = 4 * 1000 * 1000;

// Compares UTF-8 bytes with CRYPTO_memcmp, whose time does not depend on where the bytes differ; a
// length mismatch returns at once, so timing shows only whether the lengths match.
bool SameSecret(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

// Returns fallback for empty or non-numeric text; surrounding spaces are ignored.
qint64 ToInt64(const QString& text, qint64 fallback = 0)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : fallback;
}

// USB and MAC answers are lists of entries each followed by ",".
bool ListHas(const QString& answer, const QString& registered)
{
    // An empty registered value never matches, so a user who must pass this check but has nothing
    // registered always fails it.
    if (registered.isEmpty())
        return false;
    for (const QString& entry : answer.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (entry.trimmed().compare(registered, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The card answer for the entries asked ("07:19"): "07:" + the front two digits of
// entry 7 + ",19:" + the back two digits of entry 19.
bool CardAnswered(const QString& answer, const QString& cardKey, const QStringList& card)
{
    // cardKey is the "%02d:%02d" pair that HandleLogin chose and stored on the session.
    const QStringList positions = cardKey.split(QLatin1Char(':'));
    if (positions.size() != 2 || card.size() != kCardEntries)
        return false;
    const int first = positions[0].toInt();
    const int second = positions[1].toInt();
    // A position that does not parse gives 0 from toInt and fails here, as does one past
    // kCardEntries.
    if (first < 1 || first > kCardEntries || second < 1 || second > kCardEntries)
        return false;
    // The position text is used as sent, so "07" keeps its zero: for "07:19", with card[6] "1234"
    // and card[18] "5678", the answer must be "07:12,19:78".
    const QString expected = positions[0] + u':' + card[first - 1].left(2) + u',' + positions[1] + u':' +
                             card[second - 1].right(2);
    return SameSecret(answer, expected);
}

} // namespace

// ---------------------------------------------------------------- USER

void CMessengerServer::SendLoginRefused(CSession* s)
{
    // Answers LOGIN with RESULT 0; once failedLogins reaches maxFailedLogins, the connection
    // closes after this answer is written.
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("LOGIN"));
    m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("0"));
    s->SendText(m_out.GetDoc());
    if (s->failedLogins >= m_config.maxFailedLogins) {
        Log(1, QStringLiteral("session %1: too many failed logins, closing").arg(s->Id()));
        s->CloseAfterWrite();
    }
}

// Runs answer at once when delayMs is zero or less. Otherwise the session is held for delayMs and
// the answer runs then, provided the connection is still open.
void CMessengerServer::AnswerAfter(CSession* s, int delayMs, std::function<void()> answer)
{
    if (delayMs <= 0) {
        answer();
        return;
    }
    Log(1, QStringLiteral("session %1 from %2: sign-in answer held back %3 ms after failed attempts")
               .arg(s->Id())
               .arg(s->Peer().toString())
               .arg(delayMs));
    s->HoldFor(delayMs, [s, answer = std::move(answer)] {
        if (s->IsOpen()) // gone meanwhile: nobody to answer, nobody to sign in
            answer();
    });
}

// Sign-in: the guard's lock comes first, then the password or auto-login key, then the guard's
// delay, then a device check (LOGINREQ) or CompleteLogin. An unknown ID takes the same path with
// an empty account key, so its address is still counted and its answer still held back.
void CMessengerServer::HandleLogin(CSession* s, SRequest& r)
{
    if (!s->userKey.isEmpty()) {
        Refuse(s, r, QStringLiteral("already signed in on this connection"));
        return;
    }
    const QString id = r.Attr("ID");
    const QString password = r.Attr("PASS");
    const QString autoKey = r.Attr("AUTOLOGINKEY");
    const QString mode = r.Attr("MODE");
    // The ZIP choice is kept on the session whether or not sign-in succeeds.
    s->zip = r.Attr("ZIP") == u"1";
    // DOMAIN carries whatever host the user typed; one server serves one company.
    const SUser* user = m_company.UserById(id);
    // Empty for an unknown ID; the guard ignores empty keys, so only the address counts then.
    const QString account = user ? user->key : QString();
    const QString address = s->Peer().toString();
    // A locked try waits the configured delay but is not counted by the guard again, so it does
    // not extend the lock.
    if (const qint64 locked = m_guard.LockedFor(account, address); locked > 0) {
        // Not even looked at: a locked account or address learns nothing from a try.
        ++s->failedLogins;
        Refuse(s, r,
               QStringLiteral("sign-in of \"%1\" locked for %2 more ms")
                   .arg(id.left(kMaxNameChars))
                   .arg(locked));
        AnswerAfter(s, m_config.loginDelayMs, [this, s] { SendLoginRefused(s); });
        return;
    }
    bool ok = false;
    // The password is tried first; the auto-login key is tried only when that fails and a key was
    // sent.
    if (user && !password.isEmpty())
        ok = VerifyPassword(password, user->passwordHash);
    if (user && !ok && !autoKey.isEmpty()) {
        const auto it = m_autoLoginKeys.constFind(user->key);
        ok = it != m_autoLoginKeys.cend() && SameSecret(*it, autoKey);
    }
    if (!ok) {
        ++s->failedLogins;
        Refuse(s, r, QStringLiteral("wrong ID or password for \"%1\"").arg(id.left(kMaxNameChars)));
        // Failed counts this failure and returns the delay now owed.
        AnswerAfter(s, m_guard.Failed(account, address), [this, s] { SendLoginRefused(s); });
        return;
    }
    // Once an account or address has failed often, every answer waits, the right
    // one too: a quick answer would tell a guesser he has found it.
    AnswerAfter(s, m_guard.DelayFor(account, address), [this, s, account, mode] {
        // The account is looked up again when the delayed answer runs, because the user may have
        // been removed meanwhile.
        const SUser* who = m_company.UserByKey(account);
        if (!who) {
            SendLoginRefused(s);
            return;
        }
        if (who->NeedsDeviceCheck()) {
            s->pendingUserKey = who->key;
            s->pendingMode = mode;
            m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("LOGINREQ"));
            m_out.SetAttrib(QStringLiteral("USB"), who->checkUsb ? QStringLiteral("1") : QStringLiteral("0"));
            m_out.SetAttrib(QStringLiteral("MAC"), who->checkMac ? QStringLiteral("1") : QStringLiteral("0"));
            m_out.SetAttrib(QStringLiteral("CARD"),
                            who->checkCard ? QStringLiteral("1") : QStringLiteral("0"));
            // Two different entries, new ones at every login.
            s->pendingCardKey.clear();
            // The pair is drawn and stored even when a device check other than the card is asked
            // for alone; CARDKEY is then sent empty.
            if (who->checkCard) {
                const int first = int(QRandomGenerator::global()->bounded(1, kCardEntries + 1));
                // With N entries, 1 + (first + k) % N for k from 0 to N-2 reaches every position
                // except first, so the two positions always differ.
                const int second =
                    1 + (first + int(QRandomGenerator::global()->bounded(kCardEntries - 1))) % kCardEntries;
                // Kept on the session so HandleLoginRes checks the answer against this same pair.
                s->pendingCardKey = QString::asprintf("%02d:%02d", first, second);
            }
            m_out.SetAttrib(QStringLiteral("CARDKEY"), s->pendingCardKey);
            s->SendText(m_out.GetDoc());
            return;
        }
        CompleteLogin(s, *who, mode);
    });
}

// Returns the user whose current auto-login key equals key, or empty. The loop never stops at a
// match, so the time spent does not show which entry matched or where it sits.
QString CMessengerServer::UserOfLoginKey(const QString& key) const
{
    if (key.isEmpty())
        return {};
    // Every key is compared in full, in time that does not depend on where they differ.
    QString owner;
    for (auto it = m_autoLoginKeys.cbegin(); it != m_autoLoginKeys.cend(); ++it)
        if (SameSecret(*it, key))
            owner = it.key();
    return owner;
}

// Second step of a device-checked sign-in. pendingUserKey and pendingCardKey are cleared before
// checking, so each LOGINREQ allows one answer and a repeated LOGINRES is refused as not asked
// for.
void CMessengerServer::HandleLoginRes(CSession* s, SRequest& r)
{
    const SUser* user = m_company.UserByKey(s->pendingUserKey);
    if (!user) {
        Refuse(s, r, QStringLiteral("no device check was asked for"));
        return;
    }
    s->pendingUserKey.clear();
    QString usb, mac, card;
    // Without a LOGINAUTH element all three answers stay empty, which fails any check that is
    // switched on.
    if (r.doc->IntoElem() && r.doc->FindElem(QStringLiteral("LOGINAUTH"))) {
        usb = r.doc->GetAttrib(QStringLiteral("USB"));
        mac = r.doc->GetAttrib(QStringLiteral("MAC"));
        card = r.doc->GetAttrib(QStringLiteral("CARD"));
    }
    const QString cardKey = std::exchange(s->pendingCardKey, QString());
    // Only the checks switched on for this user must pass.
    const bool ok = (!user->checkUsb || ListHas(usb, user->usb)) &&
                    (!user->checkMac || ListHas(mac, user->mac)) &&
                    (!user->checkCard || CardAnswered(card, cardKey, user->card));
    if (!ok) {
        ++s->failedLogins;
        Refuse(s, r, QStringLiteral("device check failed for %1").arg(user->key));
        // A failed device check is counted by the guard like a wrong password, against both the
        // account and the address.
        AnswerAfter(s, m_guard.Failed(user->key, s->Peer().toString()), [this, s] { SendLoginRefused(s); });
        return;
    }
    // pendingMode is the MODE from the LOGIN that asked for this check.
    CompleteLogin(s, *user, s->pendingMode);
}

// Makes s the user's only session, issues a fresh auto-login key, answers LOGIN with the user's
// details and unread counts, and announces presence when the user was not online before.
void CMessengerServer::CompleteLogin(CSession* s, const SUser& user, const QString& mode)
{
    // One session per user: an earlier one is told to close and no longer speaks for him.
    const QList<CSession*> earlier = m_byUser.values(user.key);
    // Each earlier session is unlinked and loses its user key before it is told to close, so
    // nothing more for the user reaches it.
    for (CSession* other : earlier) {
        m_byUser.remove(user.key, other);
        other->userKey.clear();
        m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("CLOSE"));
        other->SendText(m_out.GetDoc());
        other->CloseAfterWrite();
        Log(1, QStringLiteral("session %1: %2 signed in again elsewhere, closed")
                   .arg(other->Id())
                   .arg(user.key));
    }
    // Read before this session is linked, to know whether presence must be announced.
    const bool wasOnline = m_presence.contains(user.key);
    s->userKey = user.key;
    s->loginId = user.id;
    s->failedLogins = 0;
    s->MarkSignedIn();
    m_guard.Succeeded(user.key);
    s->nextListPart = 0;
    m_byUser.insert(user.key, s);
    m_lost.remove(user.key);
    // A new key at every sign-in replaces the user's previous one, which stops working.
    const QString autoKey = RandomHex(16);
    m_autoLoginKeys.insert(user.key, autoKey);

    // A user with no stored counts gets seven zeros; each index feeds one field below.
    const std::array<int, 7> unread = m_unread.value(user.key, {});
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("LOGIN"));
    const std::pair<const char*, QString> fields[] = {
        {"RESULT", QStringLiteral("1")},
        {"USERKEY", user.key},
        {"USERNAME", user.name},
        {"NICKNAME", CurrentNickname(user)},
        {"LOCALPHONE", user.localPhone},
        {"ID", user.id},
        {"DOMAIN", m_company.domain},
        {"MOBILEPHONE", user.mobilePhone},
        {"SEX", QString::number(user.sex)},
        {"MYSIP", user.sip},
        {"MYSIPPASS", user.sipPassword},
        {"RUNRESOURCE", QStringLiteral("0")},
        {"DECIDE", QString::number(unread[1])},
        {"CIRCULATION", QString::number(unread[5])},
        {"MAIL", QString::number(unread[0])},
        {"MEMO", QString::number(m_store.UnreadMemos(user.key, 0).size())}, // unread memos
        {"REPORT", QString::number(unread[2])},
        {"TODO", QString::number(unread[4])},
        {"BOARD", QString::number(unread[6])},
        {"NOTFILE", QStringLiteral("0")},
        {"SETPASSWORD", QStringLiteral("0")},
        {"AUTOLOGIN", QStringLiteral("0")},
        {"AUTOLOGINKEY", autoKey},
        {"MODE", mode},
        {"PUSHALWAYS", QStringLiteral("0")},
    };
    for (const auto& [name, value] : fields)
        m_out.SetAttrib(QString::fromLatin1(name), value);
    // Lists features the server offers to the client.
    m_out.AddElem(QStringLiteral("SUPPORT"), QStringLiteral("ACTIVEDROOM,ROOMNAME"));
    s->SendText(m_out.GetDoc());
    Log(1, QStringLiteral("session %1: %2 (%3) signed in").arg(s->Id()).arg(user.key, user.id));

    if (!wasOnline)
        SetPresence(user.key, 1, QStringLiteral("1"), true);
    emit sessionAuthenticated(user.key);
}

// Gives a dropped client its session back without a password, under the conditions set out below.
// On success the user takes the status kept from the lost session, or 1, and the answer carries
// the full presence list.
void CMessengerServer::HandleRelogin(CSession* s, SRequest& r)
{
    const QString key = r.Attr("USERKEY");
    s->zip = r.Attr("ZIP") == u"1";
    // RELOGIN carries no secret and user keys are no secret either: it is honoured
    // only for a user with no live session whose connection from this same address
    // was lost a short while ago. Anything else is answered as a failed relogin,
    // and the client signs in with its password instead.
    QString why;
    // Used only when every check passes.
    int status = 1;
    const auto lost = m_lost.constFind(key);
    if (!s->userKey.isEmpty())
        why = QStringLiteral("already signed in on this connection");
    else if (!m_company.UserByKey(key))
        why = QStringLiteral("no such user");
    else if (m_byUser.contains(key))
        why = QStringLiteral("the user has a live session");
    else if (lost == m_lost.cend())
        why = QStringLiteral("no lost session");
    else if (lost->peer != s->Peer().toString())
        why = QStringLiteral("the lost session was from another address");
    else if (Now() - lost->timeMs > m_config.reloginWindowMs)
        why = QStringLiteral("the session was lost %1 ms ago, more than %2 ms")
                  .arg(Now() - lost->timeMs)
                  .arg(m_config.reloginWindowMs);
    else
        status = lost->status > 0 ? lost->status : 1;
    if (!why.isEmpty()) {
        Refuse(s, r, QStringLiteral("relogin of \"%1\": %2").arg(key.left(kMaxNameChars), why));
        m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("RELOGIN"));
        m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("0"));
        s->SendText(m_out.GetDoc());
        return;
    }
    // Cannot be null here: the same key was found by UserByKey in the checks above.
    const SUser* user = m_company.UserByKey(key);
    const bool wasOnline = m_presence.contains(key);
    s->userKey = key;
    s->loginId = user->id;
    s->MarkSignedIn();
    m_byUser.insert(key, s);
    m_lost.remove(key);
    if (!wasOnline)
        SetPresence(key, status > 0 ? status : 1, QStringLiteral("1"), true);

    int count = 0;
    const QString list = PresenceList(&count);
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("RELOGIN"));
    m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("1"));
    m_out.SetAttrib(QStringLiteral("STATUS"), list);
    m_out.SetAttrib(QStringLiteral("COUNT"), QString::number(count));
    s->SendText(m_out.GetDoc());
    Log(1, QStringLiteral("session %1: %2 came back").arg(s->Id()).arg(key));
    emit sessionAuthenticated(key);
}

// Builds the session's user list as rows: departments, then favorites under "-1", then each person
// once per department they belong to. The rows are then cut into parts, stored in listParts as
// [begin, end) ranges.
void CMessengerServer::BuildUserList(CSession* s, const QString& sort)
{
    std::vector<SListRow>& rows = s->listRows;
    rows.clear();
    for (const SDepartment& d : m_company.departments)
        rows.push_back({SListRow::Dir, d.key, d.parentKey.isEmpty() ? QStringLiteral("0") : d.parentKey, {}});

    // Favorites hang under the client's favorites root "-1": pinned departments as
    // DIRFAV (with their whole subtree and people), pinned people as ITEMFAV, and the
    // user's own folders as FAV with their people.
    QStringList favoriteUsers;
    for (const auto& [target, key] : m_store.Favorites(s->userKey)) {
        if (target == u"G") {
            for (const QString& dep : m_company.Subtree(key)) {
                const SDepartment* d = m_company.DepartmentByKey(dep);
                // The pinned department itself hangs under "-1"; the departments below it keep
                // their real parents, and each holds its people.
                rows.push_back({SListRow::DirFav, dep, dep == key ? QStringLiteral("-1") : d->parentKey, {}});
                for (const SUser& u : m_company.users)
                    if (u.departments.contains(dep))
                        rows.push_back({SListRow::ItemFav, u.key, dep, {}});
            }
        } else if (target == u"U" && !favoriteUsers.contains(key)) {
            // A person pinned more than once gets a single row.
            favoriteUsers << key;
            rows.push_back({SListRow::ItemFav, key, QStringLiteral("-1"), {}});
        }
    }
    for (const SFolder& f : m_store.Folders(s->userKey)) {
        rows.push_back({SListRow::Fav, f.key, QStringLiteral("-1"), f.name});
        for (const QString& u : f.users)
            rows.push_back({SListRow::ItemFav, u, f.key, {}});
    }

    // File order is the job-title order; the other sorts are by name or reading.
    std::vector<const SUser*> people;
    people.reserve(m_company.users.size());
    for (const SUser& u : m_company.users)
        people.push_back(&u);
    // Any other SORT keeps company file order; stable_sort keeps that order among equal names.
    if (sort == u"NAME")
        std::stable_sort(people.begin(), people.end(),
                         [](const SUser* a, const SUser* b) { return a->name < b->name; });
    else if (sort == u"KANA")
        std::stable_sort(people.begin(), people.end(),
                         [](const SUser* a, const SUser* b) { return a->ganaName < b->ganaName; });
    for (const SUser* u : people)
        for (const QString& dep : u->departments)
            rows.push_back({SListRow::Item, u->key, dep, {}});

    // Cut into parts by rows and by an estimate of the written size, so no part
    // outgrows what the framing can carry.
    const qsizetype budget = m_config.framing == COM_SOCKET::Framing::LengthPrefixed ? kLengthPartBytes
                             : s->zip                                                ? kDecimalZipPartBytes
                                                                                     : kDecimalPartBytes;
    // Length-prefixed framing takes the largest budget; under decimal framing a compressed session
    // gets more room than a plain one.
    s->listParts.clear();
    int begin = 0;
    qsizetype bytes = 0;
    for (int i = 0; i < int(rows.size()); ++i) {
        // 80 for a department or folder row, rising with its names; a person's row grows with the
        // length of each field listed, the name counted twice.
        qsizetype estimate = 80;
        if (rows[size_t(i)].kind == SListRow::Item || rows[size_t(i)].kind == SListRow::ItemFav) {
            if (const SUser* u = m_company.UserByKey(rows[size_t(i)].key))
                estimate = 260 + 2 * (u->name.size() * 2 + u->longName.size() + u->nickname.size() +
                                      u->ganaName.size() + u->email.size() + u->position.size() +
                                      u->longPosition.size() + u->dutyName.size() + u->baseGroup.size() +
                                      u->phone.size() + u->mobilePhone.size() + u->localPhone.size());
        } else if (const SDepartment* d = m_company.DepartmentByKey(rows[size_t(i)].key)) {
            estimate = 80 + 2 * (d->name.size() + rows[size_t(i)].name.size());
        }
        // A part closes before row i when it already holds userListPartRows rows or row i would
        // exceed the budget. i > begin keeps at least one row in each part, so a single oversized
        // row goes out alone.
        if (i > begin && (i - begin >= m_config.userListPartRows || bytes + estimate > budget)) {
            s->listParts.push_back({begin, i});
            begin = i;
            bytes = 0;
        }
        bytes += estimate;
    }
    // The last range is always added, so an empty row list still yields one empty part.
    s->listParts.push_back({begin, int(rows.size())});
}

// CUR is the part's index and TOTAL the last index, so a three-part list sends CUR 0, 1 and 2,
// each with TOTAL 2.
QString CMessengerServer::UserListPart(CSession* s, int part) const
{
    COM_TXT::CXmlWork out;
    out.StartRequest(QStringLiteral("USER"), QStringLiteral("USERLIST"));
    out.SetAttrib(QStringLiteral("CUR"), QString::number(part));
    out.SetAttrib(QStringLiteral("TOTAL"), QString::number(int(s->listParts.size()) - 1));
    const auto [begin, end] = s->listParts[size_t(part)];
    // Children are entered only when the part has rows.
    if (begin < end)
        out.IntoElem();
    for (int i = begin; i < end; ++i) {
        const SListRow& row = s->listRows[size_t(i)];
        switch (row.kind) {
        case SListRow::Dir:
        case SListRow::DirFav:
        case SListRow::Fav: {
            const SDepartment* d = m_company.DepartmentByKey(row.key);
            out.AddElem(row.kind == SListRow::Dir      ? QStringLiteral("DIR")
                        : row.kind == SListRow::DirFav ? QStringLiteral("DIRFAV")
                                                       : QStringLiteral("FAV"));
            // A key that is no department, as a folder's, falls back to the name stored in the
            // row.
            out.SetAttrib(QStringLiteral("NAME"), d ? d->name : row.name);
            out.SetAttrib(QStringLiteral("KEY"), row.key);
            out.SetAttrib(QStringLiteral("PKEY"), row.parentKey);
            out.SetAttrib(QStringLiteral("HEADER"), d ? d->headerKey : QString());
            break;
        }
        case SListRow::Item:
        case SListRow::ItemFav: {
            const SUser* u = m_company.UserByKey(row.key);
            // A person who has left the company since the list was built is skipped.
            if (!u)
                break;
            const SPresence presence = m_presence.value(u->key);
            QString photoTime = QStringLiteral("0");
            // PHOTOTIME is the photo file's modification time in seconds, or "0" when there is no
            // photo, no photo directory or no such file.
            if (!u->photo.isEmpty() && !m_config.photoDir.isEmpty()) {
                const QFileInfo photo(QDir(m_config.photoDir).filePath(u->photo));
                if (photo.isFile())
                    photoTime = QString::number(photo.lastModified().toSecsSinceEpoch());
            }
            out.AddElem(row.kind == SListRow::Item ? QStringLiteral("ITEM") : QStringLiteral("ITEMFAV"));
            const std::pair<const char*, QString> fields[] = {
                {"NAME", u->name},
                {"LONGNAME", u->longName},
                {"NICKNAME", CurrentNickname(*u)},
                {"KEY", u->key},
                {"PKEY", row.parentKey},
                {"GANANAME", u->ganaName},
                {"LOGINTYPE", presence.loginType},
                {"STATUS", QString::number(presence.status)},
                {"EMAIL", u->email},
                {"LONGPOSITION", u->longPosition},
                {"POSITION", u->position},
                {"MOBILEPHONE", u->mobilePhone},
                {"PHONE", u->phone},
                {"LOCALPHONE", u->localPhone},
                {"SEX", QString::number(u->sex)},
                {"DUTY_NAME", u->dutyName},
                {"BASEGROUP", u->baseGroup},
                {"PHOTOTIME", photoTime},
                {"SIP", u->sip},
            };
            for (const auto& [name, value] : fields)
                out.SetAttrib(QString::fromLatin1(name), value);
            break;
        }
        }
    }
    return out.GetDoc();
}

// Each request sends the next part; nextListPart remembers which part that is.
void CMessengerServer::HandleUserList(CSession* s, SRequest& r)
{
    if (!OwnKeyOrRefuse(s, r, "USERKEY"))
        return;
    // The client asks again after every part that is not the last; a request after
    // the last part starts a new download.
    if (s->nextListPart <= 0 || s->nextListPart >= int(s->listParts.size())) {
        BuildUserList(s, r.Attr("SORT"));
        s->nextListPart = 0;
    }
    s->SendText(UserListPart(s, s->nextListPart));
    // After the last part the rows are dropped and the counter goes back to 0.
    if (++s->nextListPart >= int(s->listParts.size())) {
        s->nextListPart = 0;
        s->listRows.clear();
        s->listParts.clear();
    }
}

void CMessengerServer::HandleStatus(CSession* s, SRequest& r)
{
    if (!OwnKeyOrRefuse(s, r, "USERKEY"))
        return;
    bool ok = false;
    const int state = r.Attr("STATE").toInt(&ok);
    // Codes 0 to 99; anything else or non-numeric text is refused.
    if (!ok || state < 0 || state > 99) {
        Refuse(s, r, QStringLiteral("STATE is not a status code"));
        return;
    }
    const QString loginType = m_presence.value(s->userKey).loginType;
    // Status 0 also sets the login type to "0"; any other status keeps the current login type.
    SetPresence(s->userKey, state, state == 0 ? QStringLiteral("0") : loginType, false);
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("STATUS"));
    m_out.SetAttrib(QStringLiteral("USERKEY"), s->userKey);
    m_out.SetAttrib(QStringLiteral("STATE"), QString::number(state));
    m_out.SetAttrib(QStringLiteral("LOGINTYPE"), state == 0 ? QStringLiteral("0") : loginType);
    // Goes to everyone else; the user's own sessions are not told.
    SendToOthers(s->userKey, m_out.GetDoc());
}

void CMessengerServer::HandleNickname(CSession* s, SRequest& r)
{
    if (!OwnKeyOrRefuse(s, r, "USERKEY"))
        return;
    const QString name = r.Attr("NAME");
    if (name.size() > kMaxNameChars) {
        Refuse(s, r, QStringLiteral("nickname too long"));
        return;
    }
    // Kept in memory and in the store, then pushed to everyone through Push.
    m_nicknames.insert(s->userKey, name);
    m_store.SetNickname(s->userKey, name);
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("NICKNAME"));
    m_out.SetAttrib(QStringLiteral("USERKEY"), s->userKey);
    m_out.SetAttrib(QStringLiteral("NAME"), name);
    Push(m_out.GetDoc());
}

// Presence drops to 0 only when no other session of the user is left; the connection closes after
// any pending writes.
void CMessengerServer::HandleLogout(CSession* s, SRequest&)
{
    const QString key = s->userKey;
    m_byUser.remove(key, s);
    s->userKey.clear();
    if (!m_byUser.contains(key))
        SetPresence(key, 0, QStringLiteral("0"), true);
    Log(1, QStringLiteral("session %1: %2 signed out").arg(s->Id()).arg(key));
    s->CloseAfterWrite();
}

// Checks a password for the connection's own login ID and answers RESULT. A different ID is logged
// and answered 0; failures here are not counted by the login guard.
void CMessengerServer::HandlePassword(CSession* s, SRequest& r)
{
    const SUser* user = m_company.UserByKey(s->userKey);
    const bool sameId = r.Attr("ID") == s->loginId;
    if (!sameId)
        Refuse(s, r, QStringLiteral("ID is not the connection's own"));
    const bool ok = sameId && user && VerifyPassword(r.Attr("VALUE"), user->passwordHash);
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("PASSWORD"));
    m_out.SetAttrib(QStringLiteral("RESULT"), ok ? QStringLiteral("1") : QStringLiteral("0"));
    s->SendText(m_out.GetDoc());
}

// Issues a key for signing in on the web. Lapsed keys are removed during the scan; when the user
// still holds maxWebLoginKeysPerUser or more, the oldest is removed before the new one is added.
void CMessengerServer::HandleWebAutoLogin(CSession* s, SRequest& r)
{
    // Lapsed keys go now, and a user holds only so many unused ones: asking again
    // and again must not grow the table.
    const qint64 now = Now();
    int held = 0;
    auto oldest = m_webKeys.end();
    for (auto it = m_webKeys.begin(); it != m_webKeys.end();) {
        if (now - it->issued > m_config.webLoginKeyMs) {
            it = m_webKeys.erase(it);
            continue;
        }
        if (it->id == s->loginId) {
            ++held;
            if (oldest == m_webKeys.end() || it->issued < oldest->issued)
                oldest = it;
        }
        ++it;
    }
    if (held >= m_config.maxWebLoginKeysPerUser && oldest != m_webKeys.end()) {
        Log(1, QStringLiteral("session %1 (%2): %3 unused web-login keys, the oldest withdrawn")
                   .arg(s->Id())
                   .arg(s->userKey)
                   .arg(held));
        m_webKeys.erase(oldest);
    }
    const QString key = RandomHex(16);
    // A non-numeric KIND becomes 0, both in the stored entry and in the answer.
    m_webKeys.insert(key, {s->loginId, now, r.Attr("KIND").toInt()});
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("WEBAUTOLOGIN"));
    m_out.SetAttrib(QStringLiteral("KEY"), key);
    m_out.SetAttrib(QStringLiteral("KIND"), QString::number(r.Attr("KIND").toInt()));
    // The parameters are echoed back, each cut to 1000 characters.
    m_out.SetAttrib(QStringLiteral("PARAMETER"), r.Attr("PARAMETER").left(1000));
    m_out.SetAttrib(QStringLiteral("PARAMETER2"), r.Attr("PARAMETER2").left(1000));
    s->SendText(m_out.GetDoc());
}

// Always answers success and echoes ENABLE as "1" or "0"; nothing is stored.
void CMessengerServer::HandlePushAlways(CSession* s, SRequest& r)
{
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("PUSHALWAYS"));
    m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("1"));
    m_out.SetAttrib(QStringLiteral("ENABLE"),
                    r.Attr("ENABLE") == u"1" ? QStringLiteral("1") : QStringLiteral("0"));
    s->SendText(m_out.GetDoc());
}

// ---------------------------------------------------------------- ALARM

void CMessengerServer::HandleLive(CSession* s)
{
    // With m_bAnswerLive off, LIVE requests get no answer at all.
    if (!m_bAnswerLive) {
        Log(2, QStringLiteral("session %1: LIVE left unanswered on purpose").arg(s->Id()));
        return;
    }
    int count = 0;
    const QString list = PresenceList(&count);
    m_out.StartRequest(QStringLiteral("ALARM"), QStringLiteral("LIVE"));
    m_out.SetAttrib(QStringLiteral("STATUS"), list);
    m_out.SetAttrib(QStringLiteral("COUNT"), QString::number(count));
    s->SendText(m_out.GetDoc());
}

void CMessengerServer::HandleTimecard(CSession* s)
{
    QString list;
    int count = 0;
    for (auto it = m_timecards.cbegin(); it != m_timecards.cend(); ++it) {
        // Four fields, each closed by ":", then the entry's "|".
        QStringList flags = it.value().split(QLatin1Char(':'));
        // A value with fewer than three fields is padded with "0", and fields past the third are
        // dropped: key "u1" with value "1" yields "u1:1:0:0:|".
        while (flags.size() < 3)
            flags << QStringLiteral("0");
        list += it.key() + QLatin1Char(':') + flags[0] + QLatin1Char(':') + flags[1] + QLatin1Char(':') +
                flags[2] + QStringLiteral(":|");
        ++count;
    }
    m_out.StartRequest(QStringLiteral("ALARM"), QStringLiteral("TIMECARD"));
    m_out.SetAttrib(QStringLiteral("STATUS"), list);
    m_out.SetAttrib(QStringLiteral("COUNT"), QString::number(count));
    s->SendText(m_out.GetDoc());
}

// Only a known user (U) or department (G) may be pinned or unpinned, and MODE must be ADD or DEL;
// nothing is answered on success.
void CMessengerServer::HandleFavorite(CSession* s, SRequest& r)
{
    const QString target = r.Attr("TARGET");
    const QString key = r.Attr("KEY");
    const QString mode = r.Attr("MODE");
    const bool known =
        (target == u"U" && m_company.UserByKey(key)) || (target == u"G" && m_company.DepartmentByKey(key));
    if (!known || (mode != u"ADD" && mode != u"DEL")) {
        Refuse(s, r,
               QStringLiteral("unknown favorite %1 \"%2\" or mode").arg(target, key.left(kMaxNameChars)));
        return;
    }
    m_store.SetFavorite(s->userKey, target, key, mode == u"ADD");
}

// ---------------------------------------------------------------- USERFOLDER

void CMessengerServer::HandleFolder(CSession* s, SRequest& r)
{
    // FOLDERCREATE creates a folder when no key or "0" is sent, and renames the folder otherwise.
    // Every other operation needs the user to own the folder; an owner check that fails is logged
    // but still answered with RESULT 0.
    const QString op = r.operation;
    QString folderKey = r.Attr("FOLDERKEY");
    if (op == u"FOLDERCREATE") {
        const QString name = r.Attr("NAME").left(kMaxNameChars);
        QString parent = r.Attr("PFOLDERKEY");
        // "0" stands for the top level.
        if (parent.isEmpty())
            parent = QStringLiteral("0");
        if (folderKey.isEmpty() || folderKey == u"0") {
            folderKey = m_store.CreateFolder(s->userKey, name, parent);
        } else if (!m_store.RenameFolder(s->userKey, folderKey, name)) {
            Refuse(s, r, QStringLiteral("folder \"%1\" is not his").arg(folderKey));
            return;
        }
        m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("FOLDERCREATE"));
        m_out.SetAttrib(QStringLiteral("NAME"), name);
        m_out.SetAttrib(QStringLiteral("FOLDERKEY"), folderKey);
        m_out.SetAttrib(QStringLiteral("PFOLDERKEY"), parent);
        s->SendText(m_out.GetDoc());
        return;
    }
    const bool owned = m_store.FolderOwnedBy(folderKey, s->userKey);
    if (!owned)
        Refuse(s, r, QStringLiteral("folder \"%1\" is not his").arg(folderKey.left(kMaxNameChars)));
    if (op == u"FOLDERDEL") {
        const bool ok = owned && m_store.DeleteFolder(s->userKey, folderKey);
        m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("FOLDERDEL"));
        m_out.SetAttrib(QStringLiteral("FOLDERKEY"), folderKey);
        m_out.SetAttrib(QStringLiteral("RESULT"), ok ? QStringLiteral("1") : QStringLiteral("0"));
        s->SendText(m_out.GetDoc());
        return;
    }
    // USERADD / USERDEL: USERKEY here names the people added or removed.
    QStringList done;
    if (owned) {
        // Unknown user keys are skipped without notice; RESULT is 1 only when at least one person
        // was changed, and USERKEY lists just those.
        for (const QString& key : r.Attr("USERKEY").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!m_company.UserByKey(key))
                continue;
            if (op == u"USERADD" ? m_store.AddFolderUser(folderKey, key)
                                 : m_store.RemoveFolderUser(folderKey, key))
                done << key;
        }
    }
    m_out.StartRequest(QStringLiteral("USER"), op);
    m_out.SetAttrib(QStringLiteral("FOLDERKEY"), folderKey);
    m_out.SetAttrib(QStringLiteral("RESULT"),
                    owned && !done.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
    m_out.SetAttrib(QStringLiteral("USERKEY"), done.join(QLatin1Char(',')));
    s->SendText(m_out.GetDoc());
}

// ---------------------------------------------------------------- CHAT

void CMessengerServer::HandleRoomCreate(CSession* s, SRequest& r)
{
    // The creator is always the first member, so in a two-member room members[1] is the other
    // person.
    QStringList members{s->userKey};
    if (r.doc->IntoElem()) {
        while (r.doc->FindElem(QStringLiteral("ROOM"))) {
            const QString who = r.doc->GetAttrib(QStringLiteral("WHO"));
            // Chat links from web pages name people by login ID, which the client
            // passes on as it is; the answer gives their keys.
            const SUser* user = m_company.UserByKey(who);
            // WHO is tried first as a user key, then as a login ID.
            if (!user)
                user = m_company.UserById(who);
            if (user && !members.contains(user->key))
                members << user->key;
        }
        r.doc->OutOfElem();
    }
    const QString tag = r.Attr("TAG").left(kMaxNameChars);
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMCREATE"));
    // Fewer than two means the request named no other known person.
    if (members.size() < 2 || members.size() > kMaxRoomMembers) {
        Refuse(s, r, QStringLiteral("a room needs 2 to %1 known members").arg(kMaxRoomMembers));
        m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("0"));
        m_out.SetAttrib(QStringLiteral("TAG"), tag);
        s->SendText(m_out.GetDoc());
        return;
    }
    // Two people share one one-to-one room, however often it is asked for.
    QString roomKey;
    // Any two-member room of the creator that contains the other person holds exactly these two,
    // so it is reused rather than created again.
    if (members.size() == 2) {
        for (const QString& key : m_store.RoomsOf(s->userKey)) {
            const QStringList existing = m_store.Members(key);
            if (existing.size() == 2 && existing.contains(members[1])) {
                roomKey = key;
                break;
            }
        }
    }
    // "1" for two members, "2" for more.
    const QString type = members.size() == 2 ? QStringLiteral("1") : QStringLiteral("2");
    if (roomKey.isEmpty())
        roomKey = m_store.CreateRoom(members, type, Now());
    const std::optional<SRoom> room = m_store.Room(roomKey);
    m_out.SetAttrib(QStringLiteral("RESULT"), room ? QStringLiteral("1") : QStringLiteral("0"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("TAG"), tag);
    // A reused room reports its stored type.
    m_out.SetAttrib(QStringLiteral("TYPE"), room ? room->type : type);
    m_out.IntoElem();
    for (const QString& member : members) {
        m_out.AddElem(QStringLiteral("ROOM"));
        m_out.SetAttrib(QStringLiteral("WHO"), member);
        m_out.SetAttrib(QStringLiteral("NAME"), DisplayName(member));
    }
    s->SendText(m_out.GetDoc());
}

void CMessengerServer::HandleRoomInvite(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!OwnKeyOrRefuse(s, r, "USERKEY") || !MemberOrRefuse(s, r, roomKey))
        return;
    QStringList added;
    const QStringList current = m_store.Members(roomKey);
    if (r.doc->IntoElem()) {
        while (r.doc->FindElem(QStringLiteral("ROOM"))) {
            const QString who = r.doc->GetAttrib(QStringLiteral("WHO"));
            // Only known users who are not yet members and not already listed are taken, and only
            // while the room stays within kMaxRoomMembers.
            if (m_company.UserByKey(who) && !current.contains(who) && !added.contains(who) &&
                current.size() + added.size() < kMaxRoomMembers)
                added << who;
        }
        r.doc->OutOfElem();
    }
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMINVITE"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    // When nobody is added, only the asker gets an answer, with RESULT 0.
    if (added.isEmpty()) {
        m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("0"));
        m_out.SetAttrib(QStringLiteral("WHOS"), QString());
        s->SendText(m_out.GetDoc());
        return;
    }
    const qint64 now = Now();
    for (const QString& who : added)
        m_store.AddMember(roomKey, who, now);
    m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("1"));
    m_out.SetAttrib(QStringLiteral("WHOS"), added.join(QLatin1Char(',')));
    // Sent once the new members have been added to the store.
    SendToMembers(roomKey, m_out.GetDoc());
}

void CMessengerServer::HandleRoomOne(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!MemberOrRefuse(s, r, roomKey))
        return;
    const std::optional<SRoom> room = m_store.Room(roomKey);
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMONE"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("TYPE"), room ? room->type : QString());
    const std::optional<SVisitor> visitor = m_store.Visitor(roomKey);
    m_out.SetAttrib(QStringLiteral("GUESTCHAT"),
                    visitor && visitor->kind == u"GUEST" ? QStringLiteral("1") : QStringLiteral("0"));
    m_out.SetAttrib(QStringLiteral("LIVECHAT"),
                    visitor && visitor->kind == u"LIVE" ? QStringLiteral("1") : QStringLiteral("0"));
    m_out.IntoElem();
    for (const QString& member : m_store.Members(roomKey)) {
        // The visitor is shown under its own name and kind; everyone else is "USER".
        const bool isVisitor = visitor && member == visitor->key;
        m_out.AddElem(QStringLiteral("ROOM"));
        m_out.SetAttrib(QStringLiteral("WHO"), member);
        m_out.SetAttrib(QStringLiteral("NAME"), isVisitor ? visitor->name : DisplayName(member));
        m_out.SetAttrib(QStringLiteral("USERTYPE"), isVisitor ? visitor->kind : QStringLiteral("USER"));
    }
    s->SendText(m_out.GetDoc());
}

// The message is stored first, to get its number and time. READ lists every other member, none of
// whom has read it yet.
void CMessengerServer::HandleMsg(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!OwnKeyOrRefuse(s, r, "USERKEY") || !MemberOrRefuse(s, r, roomKey))
        return;
    const QString body = r.doc->GetData();
    // Text that is only whitespace counts as empty.
    if (body.trimmed().isEmpty() || body.size() > m_config.maxMessageChars) {
        Refuse(s, r, QStringLiteral("message text empty or longer than %1").arg(m_config.maxMessageChars));
        return;
    }
    const std::optional<SMessage> m = m_store.AddMessage(
        roomKey, s->userKey, body, r.Attr("FONT").left(kMaxNameChars), r.Attr("FORMAT").left(kMaxNameChars),
        r.Attr("FORMATSIZE").left(kMaxNameChars), Now());
    if (!m) {
        Log(0, QStringLiteral("room %1: message could not be stored").arg(roomKey));
        return;
    }
    const QStringList members = m_store.Members(roomKey);
    QStringList unread = members;
    unread.removeAll(s->userKey);
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("MSG"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("USERKEY"), s->userKey);
    m_out.SetAttrib(QStringLiteral("READ"), unread.join(QLatin1Char('|')));
    m_out.SetAttrib(QStringLiteral("NUMBER"), QString::number(m->number));
    m_out.SetAttrib(QStringLiteral("TIME"), QString::number(m->timeMs));
    m_out.SetAttrib(QStringLiteral("FONT"), m->font);
    m_out.SetAttrib(QStringLiteral("FORMAT"), m->format);
    m_out.SetAttrib(QStringLiteral("FONTSIZE"), m->formatSize);
    m_out.SetData(body);
    const QString xml = m_out.GetDoc();
    // Every member's connections, the sender's own included: his other windows and
    // his transcript learn the number and time from it.
    for (const QString& member : members)
        SendToUser(member, xml);
}

// Opens a room between userKey and a visitor, returning the room key, or empty for an unknown
// kind, an unknown user, a blank name or a room that could not be created.
QString CMessengerServer::OpenVisitorRoom(const QString& kind, const QString& userKey, const QString& name,
                                          QString* visitorKey)
{
    if ((kind != u"GUEST" && kind != u"LIVE") || !m_company.UserByKey(userKey) || name.trimmed().isEmpty())
        return {};
    // The visitor joins under a key no colleague has: "G" (guest) or "GL" (live chat)
    // and the room key, the marks clients tell visitors by.
    const QString roomKey = m_store.CreateRoom({userKey}, QStringLiteral("1"), Now());
    if (roomKey.isEmpty())
        return {};
    // A live-chat visitor in room "R5", for example, gets the key "GLR5"; a guest would get "GR5".
    const SVisitor visitor{kind, (kind == u"LIVE" ? QStringLiteral("GL") : QStringLiteral("G")) + roomKey,
                           name.trimmed().left(kMaxNameChars)};
    m_store.AddMember(roomKey, visitor.key, Now());
    m_store.SetVisitor(roomKey, visitor);
    if (visitorKey)
        *visitorKey = visitor.key;
    return roomKey;
}

bool CMessengerServer::VisitorSays(const QString& roomKey, const QString& text)
{
    const std::optional<SVisitor> visitor = m_store.Visitor(roomKey);
    // Fails when the room has no visitor.
    return visitor && Says(roomKey, visitor->key, text);
}

// Posts a message with no formatting for any member, a user or the room's visitor; returns false
// for empty or overlong text, a non-member, or a failed store.
bool CMessengerServer::Says(const QString& roomKey, const QString& senderKey, const QString& text)
{
    if (text.trimmed().isEmpty() || text.size() > m_config.maxMessageChars ||
        !m_store.IsMember(roomKey, senderKey))
        return false;
    const std::optional<SMessage> m =
        m_store.AddMessage(roomKey, senderKey, text, QString(), QString(), QString(), Now());
    if (!m)
        return false;
    QStringList unread = m_store.Members(roomKey);
    unread.removeAll(senderKey);
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("MSG"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("USERKEY"), senderKey);
    m_out.SetAttrib(QStringLiteral("READ"), unread.join(QLatin1Char('|')));
    m_out.SetAttrib(QStringLiteral("NUMBER"), QString::number(m->number));
    m_out.SetAttrib(QStringLiteral("TIME"), QString::number(m->timeMs));
    m_out.SetAttrib(QStringLiteral("FONT"), QString());
    m_out.SetAttrib(QStringLiteral("FORMAT"), QString());
    m_out.SetAttrib(QStringLiteral("FONTSIZE"), QString());
    m_out.SetData(text);
    SendToMembers(roomKey, m_out.GetDoc());
    return true;
}

void CMessengerServer::HandleAllRead(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!OwnKeyOrRefuse(s, r, "USERKEY") || !MemberOrRefuse(s, r, roomKey))
        return;
    // Other members are told; the reader's own sessions are not.
    m_store.MarkAllRead(roomKey, s->userKey);
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("ALLREAD"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("USERKEY"), s->userKey);
    // Readers mark everything older than this; one past now covers a message of this millisecond.
    m_out.SetAttrib(QStringLiteral("TIMESTAMP"), QString::number(Now() + 1));
    const QString xml = m_out.GetDoc();
    for (const QString& member : m_store.Members(roomKey))
        if (member != s->userKey)
            SendToUser(member, xml);
}

// Passes the typing flag, normalised to "1" or "0", to every other member, with the typist's shown
// name.
void CMessengerServer::HandleTyping(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!OwnKeyOrRefuse(s, r, "USERKEY") || !MemberOrRefuse(s, r, roomKey))
        return;
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("TYPING"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("USERKEY"), s->userKey);
    m_out.SetAttrib(QStringLiteral("STATUS"),
                    r.Attr("STATUS") == u"1" ? QStringLiteral("1") : QStringLiteral("0"));
    m_out.SetAttrib(QStringLiteral("USERNAME"), DisplayName(s->userKey));
    const QString xml = m_out.GetDoc();
    for (const QString& member : m_store.Members(roomKey))
        if (member != s->userKey)
            SendToUser(member, xml);
}

void CMessengerServer::HandleRoomOut(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!OwnKeyOrRefuse(s, r, "USERKEY") || !MemberOrRefuse(s, r, roomKey))
        return;
    // Read before the removal, so the leaver's own sessions get the notice too.
    const QStringList before = m_store.Members(roomKey);
    const qint64 now = Now();
    m_store.RemoveMember(roomKey, s->userKey, now);
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMOUT"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("USERKEY"), s->userKey);
    m_out.SetAttrib(QStringLiteral("TIME"), QString::number(now));
    const QString xml = m_out.GetDoc();
    for (const QString& member : before)
        SendToUser(member, xml);
}

void CMessengerServer::HandleRoomName(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    const QString name = r.Attr("NAME");
    const bool member = MemberOrRefuse(s, r, roomKey);
    // A non-member, a name over kMaxNameChars or a failed store gets RESULT 0 with an empty NAME,
    // sent to the asker only; a rename that succeeds goes to all members.
    const bool ok = member && name.size() <= kMaxNameChars && m_store.SetAlias(roomKey, name, Now());
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMNAME"));
    m_out.SetAttrib(QStringLiteral("NAME"), ok ? name : QString());
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("RESULT"), ok ? QStringLiteral("1") : QStringLiteral("0"));
    if (ok)
        SendToMembers(roomKey, m_out.GetDoc());
    else
        s->SendText(m_out.GetDoc());
}

void CMessengerServer::HandleRoomList(CSession* s, SRequest& r)
{
    const QString onlyRoom = r.Attr("ROOMKEY");
    // Negative or non-numeric values become 0, which means every room.
    const qint64 since = qMax<qint64>(0, ToInt64(r.Attr("STATUSTIME")));
    const bool update = r.Attr("MODE") == u"UPDATE";
    QStringList rooms = onlyRoom.isEmpty() ? m_store.RoomsOf(s->userKey) : QStringList{};
    // A ROOMKEY the user is not a member of yields no ROOM rows, though a LEAVED row for it can
    // still appear.
    if (!onlyRoom.isEmpty() && m_store.IsMember(onlyRoom, s->userKey))
        rooms << onlyRoom;

    struct SRow
    {
        SRoom room;
        std::optional<SMessage> last;
    };
    std::vector<SRow> rows;
    for (const QString& key : rooms) {
        std::optional<SRoom> room = m_store.Room(key);
        if (!room || (since > 0 && room->statusMs <= since))
            continue;
        rows.push_back({*room, m_store.LastMessage(key)});
    }
    // A room with no message yet is placed by its creation time.
    const auto lastTime = [](const SRow& row) { return row.last ? row.last->timeMs : row.room.createdMs; };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const SRow& a, const SRow& b) { return lastTime(a) > lastTime(b); });

    COM_TXT::CXmlWork out;
    out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMLIST"));
    if (update)
        out.SetAttrib(QStringLiteral("MODE"), QStringLiteral("UPDATE"));
    out.IntoElem();
    // Rooms the user left since `since` come first as LEAVED rows; with ROOMKEY set, only that
    // room's row is sent.
    for (const auto& [roomKey, timeMs] : m_store.LeftSince(s->userKey, since)) {
        if (!onlyRoom.isEmpty() && roomKey != onlyRoom)
            continue;
        out.AddElem(QStringLiteral("LEAVED"));
        out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
        out.SetAttrib(QStringLiteral("STATUSTIME"), QString::number(timeMs));
    }
    for (const SRow& row : rows) {
        const qint64 unread = m_store.UnreadCount(row.room.key, s->userKey);
        const std::optional<SVisitor> visitor = m_store.Visitor(row.room.key);
        const auto flag = [&visitor](const char16_t* kind) {
            return visitor && visitor->kind == kind ? QStringLiteral("1") : QStringLiteral("0");
        };
        out.AddElem(QStringLiteral("ROOM"));
        const std::pair<const char*, QString> fields[] = {
            {"ROOMKEY", row.room.key},
            {"USERS", m_store.Members(row.room.key).join(QLatin1Char(','))},
            {"LAST_MESSAGE_NUMBER", QString::number(row.room.lastNumber)},
            {"LASTTIME", QString::number(lastTime(row))},
            {"MSG", row.last ? row.last->body.left(kLastMessagePreviewChars) : QString()},
            {"IREAD", unread == 0 ? QStringLiteral("1") : QStringLiteral("0")},
            {"LIVECHAT", flag(u"LIVE")},
            {"GUESTCHAT", flag(u"GUEST")},
            {"STATUSTIME", QString::number(row.room.statusMs)},
            {"NAME", visitor ? visitor->name : QString()},
            {"USERKEY", visitor ? visitor->key : QString()},
            {"UNREAD", QString::number(unread)},
            {"ALIAS", row.room.alias},
            {"TYPE", row.room.type},
        };
        for (const auto& [name, value] : fields)
            out.SetAttrib(QString::fromLatin1(name), value);
        // UPDATE mode also counts each room's messages since `since`.
        if (update)
            out.SetAttrib(QStringLiteral("MSGCOUNT"),
                          QString::number(m_store.CountSince(row.room.key, since)));
    }
    s->SendText(out.GetDoc());
}

// Returns one page of a room, messages and file transfers merged in number order, with join and
// leave events placed between them by time, and read marks for each message.
void CMessengerServer::HandleGetTalk(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!MemberOrRefuse(s, r, roomKey))
        return;
    const qint64 from = qMax<qint64>(0, ToInt64(r.Attr("FROM_MESSAGE_NUMBER")));
    const qint64 timeBound = ToInt64(r.Attr("LASTTIME"));
    // COUNT is clamped to between 0 and kMaxPageRows; 0, missing or negative text becomes 20.
    int count = int(std::clamp<qint64>(ToInt64(r.Attr("COUNT")), 0, kMaxPageRows));
    if (count == 0)
        count = 20;
    const bool asc = r.Attr("SORT") == u"ASC";
    // Messages and files share the room's numbers: the page is the first (ASC) or last
    // (DESC) `count` of both together, in number order.
    const QList<SMessage> messages = m_store.Page(roomKey, from, timeBound, count, !asc);
    QList<SChatFile> files = m_store.ChatFilePage(roomKey, from, timeBound, count, !asc);
    // Others see a file while it arrives, as its offer came then; not one its sender
    // stopped sending.
    files.removeIf([&](const SChatFile& f) { return f.sender != s->userKey && !UploadAlive(f); });
    struct SItem
    {
        qint64 number = 0;
        qint64 timeMs = 0;
        const SMessage* message = nullptr;
        const SChatFile* file = nullptr;
    };
    QList<SItem> page;
    page.reserve(messages.size() + files.size());
    for (const SMessage& m : messages)
        page.append({m.number, m.timeMs, &m, nullptr});
    for (const SChatFile& f : files)
        page.append({f.number, f.timeMs, nullptr, &f});
    // The page is always put in ascending order; the cut then keeps the lowest numbers for ASC and
    // the highest for DESC. With count 20, 15 messages and 10 files give 25 items, and DESC keeps
    // the last 20.
    std::sort(page.begin(), page.end(), [](const SItem& a, const SItem& b) { return a.number < b.number; });
    if (page.size() > count)
        page = asc ? page.first(count) : page.last(count);

    COM_TXT::CXmlWork out;
    out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("GETTALK"));
    out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    out.SetAttrib(QStringLiteral("TALKCOUNT"), QString::number(page.size()));
    out.SetAttrib(QStringLiteral("SORT"), asc ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    if (page.isEmpty()) {
        out.SetData(QStringLiteral("NO TALK DATA"));
        s->SendText(out.GetDoc());
        return;
    }
    // Members joining and leaving are shown between the messages of their time; the
    // first page reaches back to the room's start, the newest forward to now.
    const std::optional<SRoom> room = m_store.Room(roomKey);
    // A page that starts at number 1 or below takes events from time 0; a page that ends at the
    // room's last number takes events up to any time.
    const qint64 lower = page.first().number <= 1 ? 0 : page.first().timeMs;
    const qint64 upper = room && page.last().number >= room->lastNumber ? std::numeric_limits<qint64>::max()
                                                                        : page.last().timeMs;
    const QList<SRoomEvent> events = m_store.Events(roomKey, lower, upper);
    const QHash<QString, qint64> reads = m_store.ReadNumbers(roomKey);
    QStringList members;
    // Members are needed only to list who receives the asker's own files.
    if (!files.isEmpty())
        members = m_store.Members(roomKey);

    out.IntoElem();
    qsizetype e = 0;
    const auto addEvent = [&](const SRoomEvent& ev) {
        out.AddElem(ev.kind);
        out.SetAttrib(QStringLiteral("USERKEY"), ev.userKey);
        out.SetAttrib(QStringLiteral("TIME"), QString::number(ev.timeMs));
    };
    const auto addThumbnail = [&](const QString& thumbnail) {
        if (thumbnail.isEmpty())
            return;
        out.IntoElem();
        out.AddElem(QStringLiteral("THUMBNAIL"), thumbnail);
        out.OutOfElem();
    };
    for (const SItem& item : std::as_const(page)) {
        // Each event at or before an item's time is written before that item.
        while (e < events.size() && events[e].timeMs <= item.timeMs)
            addEvent(events[e++]);
        // The asker's own file appears as FILESEND with its receivers; someone else's file appears
        // as FILEREV, with a download key made for the asker.
        if (const SChatFile* f = item.file; f && f->sender == s->userKey) {
            QStringList receivers = members;
            receivers.removeAll(f->sender);
            out.AddElem(QStringLiteral("FILESEND"));
            out.SetAttrib(QStringLiteral("FILENAME"), f->name);
            out.SetAttrib(QStringLiteral("SIZE"), QString::number(f->size));
            out.SetAttrib(QStringLiteral("FILEKEY"), f->fileKey);
            out.SetAttrib(QStringLiteral("REVUSERKEY"), receivers.join(QLatin1Char('|')));
            out.SetAttrib(QStringLiteral("TIME"), QString::number(f->timeMs));
            out.SetAttrib(QStringLiteral("NUMBER"), QString::number(f->number));
            addThumbnail(f->thumbnail);
            continue;
        } else if (f) {
            // The asker's own download key, and the way in his connection took.
            const auto [ip, port] = DownloadAddress(s);
            out.AddElem(QStringLiteral("FILEREV"));
            out.SetAttrib(QStringLiteral("FILENAME"), f->name);
            out.SetAttrib(QStringLiteral("FILESIZE"), QString::number(f->size));
            out.SetAttrib(QStringLiteral("IP"), ip);
            out.SetAttrib(QStringLiteral("PORT"), port);
            out.SetAttrib(QStringLiteral("FILEKEY"), DownloadKeyFor(f->fileKey, s->userKey));
            out.SetAttrib(QStringLiteral("SENDUSERKEY"), f->sender);
            out.SetAttrib(QStringLiteral("TIME"), QString::number(f->timeMs));
            out.SetAttrib(QStringLiteral("NUMBER"), QString::number(f->number));
            addThumbnail(f->thumbnail);
            continue;
        }
        const SMessage& m = *item.message;
        QStringList readers, unreaders;
        // reads maps each member to the highest number they have read; a member has read m when
        // that number is at least m.number. The sender is left out, and both lists are sorted so
        // the output is stable.
        for (auto it = reads.cbegin(); it != reads.cend(); ++it) {
            if (it.key() == m.sender)
                continue;
            (it.value() >= m.number ? readers : unreaders) << it.key();
        }
        readers.sort();
        unreaders.sort();
        out.AddElem(QStringLiteral("TALK"), m.body);
        out.SetAttrib(QStringLiteral("USERKEY"), m.sender);
        out.SetAttrib(QStringLiteral("NUMBER"), QString::number(m.number));
        out.SetAttrib(QStringLiteral("READED"), readers.join(QLatin1Char('|')));
        out.SetAttrib(QStringLiteral("UNREADED"), unreaders.join(QLatin1Char('|')));
        out.SetAttrib(QStringLiteral("FONT"), m.font);
        out.SetAttrib(QStringLiteral("TIME"), QString::number(m.timeMs));
    }
    // Events later than the last item close the page.
    while (e < events.size())
        addEvent(events[e++]);
    s->SendText(out.GetDoc());
}

} // namespace SRV
