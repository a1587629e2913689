// The conversation archive of the web side: a search over the rooms a user is a member
// of, and the messages of one conversation, both in the "uxml" form the client reads.
#include "CWebServer.h"

#include "SrvLog.h"

#include "protocol/CMarkup.h"

#include <QDateTime>
#include <QHttpServerResponder>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace SRV {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Reads one query parameter, fully percent-decoded; a parameter that is absent gives an empty
// string, which callers treat as not given.
QString Item(const QUrlQuery& query, const char* name)
{
    return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Midnight at the start of the day in the server's local time, in milliseconds since the epoch;
// callers use it as an inclusive lower bound and, for the next day, an exclusive upper bound.
qint64 DayStartMs(const QDate& day)
{
    return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
}

// A conversation is one room's messages of one day (the server's local time); its
// key, which the detail is asked with, is the room key, "-" and the day as yyyyMMdd.
QString ConversationKey(const QString& roomKey, const QDate& day)
{
    return roomKey + QLatin1Char('-') + day.toString(QStringLiteral("yyyyMMdd"));
}

// Keeps the text up to the first line break, drops a carriage return before it, then cuts to
// maxChars; for example "Hi\r\nthere" with 10 gives "Hi".
QString FirstLine(const QString& text, int maxChars)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    QString line = end < 0 ? text : text.left(end);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line.left(maxChars);
}

// The callback writes its rows as children of a single "list" root, because IntoElem runs before
// it; the whole document is returned as UTF-8 bytes.
QByteArray Document(const std::function<void(COM_TXT::CMarkup&)>& rows)
{
    COM_TXT::CMarkup doc;
    doc.AddElem(QStringLiteral("list"));
    doc.IntoElem();
    rows(doc);
    return doc.GetDocUtf8();
}

} // namespace

// Resolves the request's login key to a signed-in user, or returns nullptr and logs why.
// m_loginKeyOwner maps the key to a user key, which is then looked up in the company. When
// withUserNo is set, user_no must also equal that user's key. The reason is picked in order: no
// key, a key nobody holds, then a user_no that names someone else.
const SUser* CWebServer::ArchiveUser(const QUrlQuery& query, bool withUserNo, const QString& what) const
{
    const QString key = Item(query, "loginkey");
    const QString owner = key.isEmpty() || !m_loginKeyOwner ? QString() : m_loginKeyOwner(key);
    const SUser* user = owner.isEmpty() ? nullptr : m_company.UserByKey(owner);
    // user_no is cut to 64 characters before it is compared or logged, so a long value cannot
    // stretch the log line.
    const QString userNo = Item(query, "user_no").left(64);
    QString why;
    if (key.isEmpty())
        why = QStringLiteral("no login key");
    else if (!user)
        why = QStringLiteral("not the login key of anyone signed in");
    else if (withUserNo && userNo != user->key)
        why = QStringLiteral("user_no \"%1\" is not the login key's user %2").arg(userNo, user->key);
    if (why.isEmpty())
        return user;
    // Never the key itself.
    Log(1, QStringLiteral("web: %1 refused: %2").arg(what, why));
    return nullptr;
}

// A company user's name comes first, then the room visitor's name when the key is that visitor's;
// otherwise the raw key itself is shown.
QString CWebServer::SenderName(const QString& roomKey, const QString& userKey) const
{
    if (const SUser* user = m_company.UserByKey(userKey))
        return user->name;
    const std::optional<SVisitor> visitor = m_store.Visitor(roomKey);
    if (visitor && visitor->key == userKey)
        return visitor->name;
    return userKey;
}

// Lists conversations (one room on one day) in the user's rooms from start_date to end_date,
// newest first, paged by "from". A bad key or user_no gives 403; an unparsable date, a negative or
// non-numeric "from", or a format other than uxml gives 400.
void CWebServer::HandleHistorySearch(const QUrlQuery& query, QHttpServerResponder& responder)
{
    const QString what = QStringLiteral("archive search");
    const SUser* user = ArchiveUser(query, true, what);
    if (!user) {
        responder.write(Status::Forbidden);
        return;
    }
    const QDate start = QDate::fromString(Item(query, "start_date"), QStringLiteral("yyyy-MM-dd"));
    const QDate end = QDate::fromString(Item(query, "end_date"), QStringLiteral("yyyy-MM-dd"));
    bool offsetOk = false;
    const QString fromText = Item(query, "from");
    // An empty "from" means offset 0 and leaves offsetOk false; the check below accepts this only
    // because fromText is empty.
    const int offset = fromText.isEmpty() ? 0 : fromText.toInt(&offsetOk);
    const QString format = Item(query, "format");
    if (!start.isValid() || !end.isValid() || (!fromText.isEmpty() && (!offsetOk || offset < 0)) ||
        (!format.isEmpty() && format != u"uxml")) {
        Log(1, QStringLiteral("web: %1 of %2 refused: dates, from or format").arg(what, user->key));
        responder.write(Status::BadRequest);
        return;
    }
    // The keyword is cut to the preview length, so a longer keyword is searched by its first
    // kHistoryPreviewChars characters only.
    const QString keyword = Item(query, "keyword").left(kHistoryPreviewChars);
    const qint64 fromMs = DayStartMs(start);
    // The end day counts in full, since the bound is the next day's midnight. When end comes
    // before start, toMs <= fromMs and the loop stops at once, giving an empty list.
    const qint64 toMs = DayStartMs(end.addDays(1));

    struct SHit
    {
        QString roomKey;
        QDate day;
        qint64 lastMs = 0; // the conversation's newest message
        bool matched = false;
        QString preview;
        QString previewSender;
    };
    std::map<QString, SHit> hits; // by conversation key
    int scanned = 0;
    // kMaxHistoryScan is one budget for all rooms together: each room may take only what is left,
    // and once it is spent, later rooms are not read.
    for (const QString& roomKey : m_store.RoomsOf(user->key)) {
        if (scanned >= kMaxHistoryScan || toMs <= fromMs)
            break;
        const QList<SMessage> messages =
            m_store.MessagesBetween(roomKey, fromMs, toMs, kMaxHistoryScan - scanned, true);
        scanned += int(messages.size());
        for (const SMessage& m : messages) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(m.timeMs).date();
            // operator[] creates an empty hit the first time a conversation key is seen; its empty
            // roomKey marks it as new, and the first message seen fills it and sets lastMs.
            SHit& hit = hits[ConversationKey(roomKey, day)];
            if (hit.roomKey.isEmpty())
                hit = {roomKey, day, m.timeMs, false, {}, {}};
            // Newest first: the first message that matches is the newest that does.
            if (hit.matched)
                continue;
            const QString sender = SenderName(roomKey, m.sender);
            // With no keyword every message matches, so each conversation is previewed by its
            // first message seen. Otherwise the body or the sender's shown name must contain the
            // keyword, ignoring case.
            if (keyword.isEmpty() || m.body.contains(keyword, Qt::CaseInsensitive) ||
                sender.contains(keyword, Qt::CaseInsensitive)) {
                hit.matched = true;
                hit.preview = FirstLine(m.body, kHistoryPreviewChars);
                hit.previewSender = sender;
            }
        }
    }
    // Reaching the budget means later rooms or messages were never read, so the list may lack
    // conversations.
    if (scanned >= kMaxHistoryScan)
        Log(1, QStringLiteral("web: %1 of %2 looked at its first %3 messages only")
                   .arg(what, user->key)
                   .arg(scanned));

    // Only conversations with a match are listed; the pointers stay valid because the map is not
    // changed after this point.
    QList<const SHit*> found;
    for (const auto& [key, hit] : hits)
        if (hit.matched)
            found.append(&hit);
    // The newest last message comes first; ties are ordered by room key so that successive pages
    // see one fixed order.
    std::sort(found.begin(), found.end(), [](const SHit* a, const SHit* b) {
        return a->lastMs != b->lastMs ? a->lastMs > b->lastMs : a->roomKey < b->roomKey;
    });
    // An offset past the end gives first == size and count 0, an empty list rather than an error;
    // with 25 found and from=20, count is the smaller of kMaxHistoryRows and 5.
    const qsizetype first = qMin<qsizetype>(offset, found.size());
    const qsizetype count = qMin<qsizetype>(kMaxHistoryRows, found.size() - first);
    Log(2, QStringLiteral("web: %1 of %2: %3 conversations, %4 from %5")
               .arg(what, user->key)
               .arg(found.size())
               .arg(count)
               .arg(first));
    responder.write(
        Document([&](COM_TXT::CMarkup& doc) {
            for (qsizetype i = first; i < first + count; ++i) {
                const SHit& hit = *found[i];
                const std::optional<SRoom> room = m_store.Room(hit.roomKey);
                doc.AddElem(QStringLiteral("row"), hit.preview);
                // Seconds, not milliseconds.
                doc.SetAttrib(QStringLiteral("timestamp"), hit.lastMs / 1000);
                doc.SetAttrib(QStringLiteral("roomkey"), hit.roomKey);
                // Every current member of the room, joined by "|".
                doc.SetAttrib(QStringLiteral("userkey"), m_store.Members(hit.roomKey).join(QLatin1Char('|')));
                // The same key HandleHistoryDetail accepts as uuid.
                doc.SetAttrib(QStringLiteral("uuid"), ConversationKey(hit.roomKey, hit.day));
                // A room alias wins; without one, the sender of the preview message names the row.
                doc.SetAttrib(QStringLiteral("name"),
                              room && !room->alias.isEmpty() ? room->alias : hit.previewSender);
                // "1" only for room type "1", the type HandleRoomCreate gives to two-member rooms.
                doc.SetAttrib(QStringLiteral("roomone"),
                              room && room->type == u"1" ? QStringLiteral("1") : QStringLiteral("0"));
            }
        }),
        "text/xml; charset=utf-8");
}

// Returns every stored message of one conversation, up to kMaxHistoryDetailRows, each with its
// body, time in seconds, sender key and shown name. user_no is not checked here, but the user must
// be a member of the room now.
void CWebServer::HandleHistoryDetail(const QUrlQuery& query, QHttpServerResponder& responder)
{
    const QString what = QStringLiteral("archive detail");
    const SUser* user = ArchiveUser(query, false, what);
    if (!user) {
        responder.write(Status::Forbidden);
        return;
    }
    // A room key of 1 to 40 letters or digits, "-", and eight digits; digits that form no real
    // yyyyMMdd day are refused through day.isValid() below.
    static const QRegularExpression kConversation(QStringLiteral("^([A-Za-z0-9]{1,40})-(\\d{8})$"));
    const QString uuid = Item(query, "uuid");
    const auto m = kConversation.match(uuid);
    // A uuid that does not match gives an invalid QDate, so the one check below covers both cases.
    const QDate day = m.hasMatch() ? QDate::fromString(m.captured(2), QStringLiteral("yyyyMMdd")) : QDate();
    const QString format = Item(query, "format");
    if (!day.isValid() || (!format.isEmpty() && format != u"uxml")) {
        Log(1, QStringLiteral("web: %1 of %2 refused: not a conversation \"%3\"")
                   .arg(what, user->key, uuid.left(64)));
        responder.write(Status::BadRequest);
        return;
    }
    const QString roomKey = m.captured(1);
    // Membership is checked as it is now, so someone who has left the room can no longer read its
    // past days.
    if (!m_store.IsMember(roomKey, user->key)) {
        Log(1, QStringLiteral("web: %1 of %2 refused: not a member of %3").arg(what, user->key, roomKey));
        responder.write(Status::Forbidden);
        return;
    }
    const QList<SMessage> messages = m_store.MessagesBetween(
        roomKey, DayStartMs(day), DayStartMs(day.addDays(1)), kMaxHistoryDetailRows, false);
    Log(2, QStringLiteral("web: %1 of %2: %3, %4 messages").arg(what, user->key, uuid).arg(messages.size()));
    responder.write(Document([&](COM_TXT::CMarkup& doc) {
                        for (const SMessage& message : messages) {
                            doc.AddElem(QStringLiteral("row"), message.body);
                            doc.SetAttrib(QStringLiteral("timestamp"), message.timeMs / 1000);
                            doc.SetAttrib(QStringLiteral("userkey"), message.sender);
                            doc.SetAttrib(QStringLiteral("name"), SenderName(roomKey, message.sender));
                        }
                    }),
                    "text/xml; charset=utf-8");
}

} // namespace SRV
