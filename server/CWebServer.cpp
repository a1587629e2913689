/*
 * Answers the messenger client's and the groupware's HTTP requests. handleRequest routes on method
 * and path, and unmatched requests fall to missingHandler, which returns 404. Access comes in
 * three ways: one-time keys redeemed through m_takeWebKey (settings copies, groupware pages, memo
 * attachments), remembered resume tokens for continuing downloads, and a session cookie that a
 * time-card groupware page opens and that HandleTimeCard then reads. The resume keys and web
 * sessions are shared state, each kept in a hash beside a list in insertion order, and the oldest
 * entries are evicted first.
 */
#include "CWebServer.h"

#include "PasswordHash.h"
#include "SrvLog.h"

#include "protocol/CMarkup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

namespace SRV {

namespace {

// A settings copy may be at most 1 MiB; a photo at most 4 MiB.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;
constexpr qint64 kMaxPhotoBytes = 4 * 1024 * 1024;
// What the client asks a one-time key for when it uploads or downloads a memo attachment.
constexpr int kKindMemoUpload = 23;
// Compared with the kind m_takeWebKey reports for the token in AuthorizedUser.
constexpr int kKindMemoDownload = 18;
// Room for the part's head and tail around the file in an upload.
constexpr qint64 kMultipartOverheadBytes = 64 * 1024;
// A file key must be exactly 32 lowercase hex digits before it is looked up in the store.
const QRegularExpression kFileKey(QStringLiteral("^[0-9a-f]{32}$"));
// server.xml elements this server writes itself from its own ports and framing.
const QStringList kOwnKeys = {QStringLiteral("pagekey"), QStringLiteral("serverinfo"), QStringLiteral("ssl"),
                              QStringLiteral("newver"), QStringLiteral("zip")};

using Status = QHttpServerResponder::StatusCode;

// The tail of a file from a given offset, as a device of its own: the responder
// streams it and takes its Content-Length from the device's size.
class CFileTail : public QIODevice
{
public:
    // Streams a file from byte `from` to its end. Example: a 1000-byte file with from 400 has size
    // 600.
    CFileTail(const QString& path, qint64 from) : m_file(path), m_nFrom(from) {}
    bool open(OpenMode mode) override
    {
        // Opening fails if the file cannot be read or the offset cannot be reached; the device
        // itself is opened read-only whatever mode is asked for.
        if (!m_file.open(QIODevice::ReadOnly) || !m_file.seek(m_nFrom))
            return false;
        return QIODevice::open(mode & ReadOnly);
    }
    // Clamped at 0 when the offset lies past the end of the file.
    qint64 size() const override { return qMax<qint64>(0, m_file.size() - m_nFrom); }
    // Position pos of this device is byte m_nFrom + pos of the file.
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && m_file.seek(m_nFrom + pos); }

protected:
    // Reads go on from the file's current position, which open and seek set.
    qint64 readData(char* data, qint64 maxSize) override { return m_file.read(data, maxSize); }
    // The device is read-only, so every write fails.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_nFrom = 0;
};

} // namespace

CWebServer::CWebServer(const CCompany& company, CServerStore& store, const SServerConfig& config,
                       QObject* parent)
    : QAbstractHttpServer(parent), m_company(company), m_store(store), m_config(config)
{}

// Allows 1 to 64 characters from letters, digits and ". _ @ -", with no leading dot, so "." and
// ".." and hidden names fail. Ids pass through this before reaching the store or a photo file
// name.
bool CWebServer::IsSafeId(const QString& id)
{
    static const QRegularExpression kId(QStringLiteral("^[A-Za-z0-9._@-]{1,64}$"));
    return kId.match(id).hasMatch() && !id.startsWith(QLatin1Char('.'));
}

bool CWebServer::ProvesId(const QUrlQuery& query, const QString& id, const QString& what) const
{
    // A settings copy is its owner's alone: the request carries a one-time web-login
    // key, issued over the owner's signed-in messenger session, in the parameter
    // "key" as every other web page of the groupware takes it.
    const QString key = query.queryItemValue(QStringLiteral("key"));
    // When there is no key, m_takeWebKey is not called.
    const QString owner = key.isEmpty() || !m_takeWebKey ? QString() : m_takeWebKey(key, nullptr);
    const SUser* user = owner.isEmpty() ? nullptr : m_company.UserById(owner);
    // The non-null check is needed because an unknown owner and an unknown id would otherwise both
    // be nullptr and compare equal.
    if (user && user == m_company.UserById(id))
        return true;
    // The reason is logged, never the key itself.
    Log(1, QStringLiteral("web: settings copy of \"%1\" (%2) refused: %3")
               .arg(id.left(64), what,
                    key.isEmpty()     ? QStringLiteral("no key")
                    : owner.isEmpty() ? QStringLiteral("key unknown, used or lapsed")
                                      : QStringLiteral("key of \"%1\"").arg(owner)));
    return false;
}

// Writes the fixed elements first, then each company option that is not in kOwnKeys, with its
// attributes and its items as empty child elements.
QByteArray CWebServer::ServerXml() const
{
    COM_TXT::CMarkup doc;
    doc.AddElem(QStringLiteral("messenger"));
    doc.IntoElem();
    doc.AddElem(QStringLiteral("title"), m_company.name);
    // Never the first thing in the document: the client refuses a key at the very start.
    doc.AddElem(QStringLiteral("pagekey"), m_config.pageKey);
    doc.AddElem(QStringLiteral("serverinfo"));
    doc.SetAttrib(QStringLiteral("ip"), m_config.host);
    doc.SetAttrib(QStringLiteral("port"), qint64(m_nPort));
    const SOption* ssl = m_company.Option(QStringLiteral("ssl"));
    // The ssl option's text is used only when that option exists and a TLS port is set; otherwise
    // "0". The port attribute is written in both cases, even when it is 0.
    doc.AddElem(QStringLiteral("ssl"), ssl && m_nTlsPort ? ssl->text : QStringLiteral("0"));
    doc.SetAttrib(QStringLiteral("port"), qint64(m_nTlsPort));
    const SOption* zip = m_company.Option(QStringLiteral("zip"));
    // Without a zip option the value is "1".
    doc.AddElem(QStringLiteral("zip"), zip ? zip->text : QStringLiteral("1"));
    // "1" when the framing is length-prefixed, otherwise "0".
    doc.AddElem(QStringLiteral("newver"), m_config.framing == COM_SOCKET::Framing::LengthPrefixed
                                              ? QStringLiteral("1")
                                              : QStringLiteral("0"));
    for (const SOption& o : m_company.options) {
        // These were written above, so they are skipped here to avoid writing them twice.
        if (kOwnKeys.contains(o.name))
            continue;
        doc.AddElem(o.name, o.text);
        for (const auto& [name, value] : o.attributes)
            doc.SetAttrib(name, value);
        // The SIP port is set after the option's own attributes, and only when it is nonzero.
        if (o.name == u"sip" && m_nSipPort)
            doc.SetAttrib(QStringLiteral("port"), qint64(m_nSipPort));
        if (o.items.isEmpty())
            continue;
        doc.IntoElem();
        for (const QString& item : o.items)
            doc.AddElem(item);
        doc.OutOfElem();
    }
    return doc.GetDocUtf8();
}

// Returns true once the request is answered; false sends it on to missingHandler.
bool CWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    const QUrlQuery query = request.query();
    QHttpServerResponder responder = makeResponder(request, socket);
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    Log(2, QStringLiteral("web %1 %2").arg(get ? QStringLiteral("GET") : QStringLiteral("other"), path));

    // server.xml is served under any single path segment after /winapp/.
    static const QRegularExpression kServerXml(QStringLiteral("^/winapp/[^/]+/messenger/server\\.xml$"));
    // Settings copies are served with or without the /winapp/<x>/messenger prefix; the capture is
    // the user id.
    static const QRegularExpression kSettings(
        QStringLiteral("^(?:/winapp/[^/]+/messenger)?/settingfiles/([^/]+)\\.xml$"));

    if (get && kServerXml.match(path).hasMatch()) {
        responder.write(ServerXml(), "text/xml; charset=utf-8");
        return true;
    }
    if (const auto m = kSettings.match(path); get && m.hasMatch()) {
        const QString id = m.captured(1);
        // Ownership is checked before anything else, so a request without the owner's key gets 403
        // whether or not a copy exists.
        if (!ProvesId(query, id, QStringLiteral("read"))) {
            responder.write(Status::Forbidden);
            return true;
        }
        // An id that fails IsSafeId gets 404, the same as a missing copy.
        const std::optional<QByteArray> body = IsSafeId(id) ? m_store.Settings(id) : std::nullopt;
        if (!body) {
            responder.write(Status::NotFound);
            return true;
        }
        responder.write(*body, "application/octet-stream");
        return true;
    }
    if (post && path == u"/cgi-bin/messsetsave.php") {
        // The target comes from the ORB_EXE header. Example: "alice.xml" is chopped to "alice"; a
        // name that does not end in ".xml" is refused with 400.
        QString name = QString::fromUtf8(request.value("ORB_EXE")).trimmed();
        const QByteArray body = request.body();
        // The name form and the body size are checked before the key, so these refusals leave the
        // key unused.
        if (!name.endsWith(QStringLiteral(".xml")) || body.size() > kMaxSettingsBytes) {
            Log(1, QStringLiteral("web: settings copy refused (name or size)"));
            responder.write(Status::BadRequest);
            return true;
        }
        name.chop(4);
        if (!ProvesId(query, name, QStringLiteral("write"))) {
            responder.write(Status::Forbidden);
            return true;
        }
        // Runs after ProvesId, so a key has already been spent even when this check refuses the
        // request.
        if (!IsSafeId(name) || !m_company.UserById(name)) {
            Log(1, QStringLiteral("web: settings copy for unknown ID \"%1\" refused").arg(name.left(64)));
            responder.write(Status::BadRequest);
            return true;
        }
        m_store.SaveSettings(name, body, m_config.clock());
        responder.write(QByteArray("OK"), "text/plain");
        return true;
    }
    if (get && path == u"/eapproval/photo_mobiletalk.php") {
        // Looked up only by the userkey parameter; no web key is needed for a photo.
        const SUser* user = m_company.UserByKey(query.queryItemValue(QStringLiteral("userkey")));
        QByteArray photo;
        // The photo name must pass IsSafeId before it is joined to photoDir.
        if (user && !user->photo.isEmpty() && !m_config.photoDir.isEmpty() && IsSafeId(user->photo)) {
            QFile file(QDir(m_config.photoDir).filePath(user->photo));
            // A missing file has size 0, then fails to open, and so leaves photo empty.
            if (file.size() <= kMaxPhotoBytes && file.open(QIODevice::ReadOnly))
                photo = file.readAll();
        }
        // No picture: a body too short to be one, which the client reads as "none".
        responder.write(photo, photo.isEmpty() ? "text/plain" : "application/octet-stream");
        return true;
    }
    static const QRegularExpression kFile(QStringLiteral("^/ngw/whisper/api/files/([^/]+)$"));
    if (post && path == u"/ngw/whisper/api/files") {
        HandleFileUpload(request, responder);
        return true;
    }
    if (const auto m = kFile.match(path); get && m.hasMatch()) {
        HandleFileDownload(request, m.captured(1), responder);
        return true;
    }
    // Groupware pages: the two .do paths, or the root path with mod=key.
    if (get && (path == u"/cgi-bin/NEW/summary_arg.do" || path == u"/cgi-bin/NEW/write.do" ||
                (path == u"/" && query.queryItemValue(QStringLiteral("mod")) == u"key"))) {
        HandleGroupwarePage(path, query, responder);
        return true;
    }
    // Time-card routes, which HandleTimeCard tells apart by path.
    if (get && (path == u"/groupware/login.php" || path == u"/groupware/msgtime.php" ||
                (path == u"/groupware/" && query.queryItemValue(QStringLiteral("category")) == u"time"))) {
        HandleTimeCard(request, path, query, responder);
        return true;
    }
    if (get && path == u"/ngw/messenger/messenger/search") {
        HandleHistorySearch(query, responder);
        return true;
    }
    if (get && path == u"/ngw/messenger/messenger/detail") {
        HandleHistoryDetail(query, responder);
        return true;
    }
    // Redeems the key and answers with the id it belonged to, as plain text; 403 when the key
    // gives no id.
    if (get && path == u"/webautologin") {
        const QString id =
            m_takeWebKey ? m_takeWebKey(query.queryItemValue(QStringLiteral("key")), nullptr) : QString();
        if (id.isEmpty()) {
            responder.write(Status::Forbidden);
            return true;
        }
        responder.write(id.toUtf8(), "text/plain; charset=utf-8");
        return true;
    }
    return false;
}

// Example: "Token api_key='abc'" gives "abc"; any other form gives an empty string.
QString CWebServer::TokenOf(const QHttpServerRequest& request)
{
    // "Authorization: Token api_key='<key>'"
    static const QRegularExpression kToken(QStringLiteral("^\\s*Token\\s+api_key='([^']*)'\\s*$"));
    const auto m = kToken.match(QString::fromUtf8(request.value("Authorization")));
    return m.hasMatch() ? m.captured(1) : QString();
}

// The key is redeemed whatever the outcome. The checks run in order (a known user, the kind asked
// for, signed in now), and the first failure becomes the logged reason. *status is written only on
// failure: 401 with no token, 403 otherwise. On success it returns the user's key, not the id.
QString CWebServer::AuthorizedUser(const QHttpServerRequest& request, int kind, int* status) const
{
    const QString key = TokenOf(request);
    if (key.isEmpty() || !m_takeWebKey) {
        *status = int(Status::Unauthorized);
        Log(1, QStringLiteral("web: memo file %1 refused: no key").arg(request.url().path().left(100)));
        return {};
    }
    int keyKind = 0;
    const QString id = m_takeWebKey(key, &keyKind);
    const SUser* user = id.isEmpty() ? nullptr : m_company.UserById(id);
    QString why;
    if (!user)
        why = QStringLiteral("key unknown, used or lapsed");
    else if (keyKind != kind)
        why = QStringLiteral("key of kind %1, not %2").arg(keyKind).arg(kind);
    else if (!m_isOnline || !m_isOnline(user->key))
        why = QStringLiteral("\"%1\" is not signed in").arg(user->key);
    if (!why.isEmpty()) {
        *status = int(Status::Forbidden);
        Log(1, QStringLiteral("web: memo file %1 refused: %2").arg(request.url().path().left(100), why));
        return {};
    }
    return user->key;
}

void CWebServer::HandleFileUpload(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    int status = 0;
    const QString userKey = AuthorizedUser(request, kKindMemoUpload, &status);
    if (userKey.isEmpty()) {
        responder.write(Status(status));
        return;
    }
    const QByteArray body = request.body();
    // A cheap size check comes before any parsing; the file's own size is checked again once its
    // bounds are found.
    if (body.size() > m_config.maxAttachmentBytes + kMultipartOverheadBytes) {
        Log(1,
            QStringLiteral("web: upload of %1 bytes by %2 refused: too large").arg(body.size()).arg(userKey));
        responder.write(Status::PayloadTooLarge);
        return;
    }
    // multipart/form-data; boundary=...: the part's head ends at the first empty line,
    // the file ends where the closing delimiter starts.
    static const QRegularExpression kBoundary(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    // Example: "multipart/form-data; boundary=\"XyZ\"" gives the delimiter "--XyZ".
    const auto b = kBoundary.match(QString::fromLatin1(request.value("Content-Type")));
    const QByteArray delimiter = b.hasMatch() ? "--" + b.captured(1).trimmed().toLatin1() : QByteArray();
    const qsizetype open = delimiter.isEmpty() ? -1 : body.indexOf(delimiter + "\r\n");
    const qsizetype headEnd = open < 0 ? -1 : body.indexOf("\r\n\r\n", open);
    const qsizetype close = headEnd < 0 ? -1 : body.lastIndexOf("\r\n" + delimiter + "--");
    // Trace for "--XyZ\r\nhead\r\n\r\nDATA\r\n--XyZ--": open is 0, headEnd is 11, start is 15,
    // close is 19, so size is 4. If any search fails, close is -1, below headEnd + 4, and the body
    // is refused. An empty file (close == start) is accepted.
    if (close < headEnd + 4) {
        Log(1, QStringLiteral("web: upload by %1 refused: not a multipart body").arg(userKey));
        responder.write(Status::BadRequest);
        return;
    }
    const qsizetype start = headEnd + 4;
    const qint64 size = close - start;
    if (size > m_config.maxAttachmentBytes) {
        Log(1, QStringLiteral("web: upload of a %1-byte file by %2 refused: at most %3 bytes")
                   .arg(size)
                   .arg(userKey)
                   .arg(m_config.maxAttachmentBytes));
        responder.write(Status::PayloadTooLarge);
        return;
    }
    // The stored file is named by a key made here; nothing from the request reaches a path.
    const QString fileKey = RandomHex(16);
    // The attachment folder is created when needed.
    if (m_strFileDir.isEmpty() || !QDir().mkpath(m_strFileDir)) {
        Log(0, QStringLiteral("web: no folder for attachments"));
        responder.write(Status::InternalServerError);
        return;
    }
    const QString path = QDir(m_strFileDir).filePath(fileKey);
    QFile file(path);
    // NewOnly fails if a file of that name exists, so an existing attachment is never overwritten;
    // a partly written file is removed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(body.constData() + start, size) != size || !file.flush()) {
        Log(0, QStringLiteral("web: attachment %1 not written: %2").arg(path, file.errorString()));
        file.remove();
        responder.write(Status::InternalServerError);
        return;
    }
    file.close();
    // If the store cannot record the upload, the file is deleted, so no unrecorded file stays on
    // disk.
    if (!m_store.AddUpload({fileKey, userKey, size, path}, m_config.clock())) {
        QFile::remove(path);
        responder.write(Status::InternalServerError);
        return;
    }
    Log(2, QStringLiteral("web: attachment %1 (%2 bytes) from %3").arg(fileKey).arg(size).arg(userKey));
    responder.write(QStringLiteral("{\"result\":\"success\",\"id\":\"%1\"}").arg(fileKey).toUtf8(),
                    "application/json");
}

void CWebServer::HandleFileDownload(const QHttpServerRequest& request, const QString& fileKey,
                                    QHttpServerResponder& responder)
{
    int status = 0;
    const QString token = TokenOf(request);
    const qint64 now = m_config.clock();
    QString userKey;
    // A token already redeemed may be reused only to resume the same file, before untilMs, with a
    // Range header, while its user is signed in. Any other request must bring a fresh download
    // key, whose token is then remembered for kResumeMs.
    const auto resume = m_resumeKeys.constFind(token);
    if (!token.isEmpty() && resume != m_resumeKeys.cend() && resume->fileKey == fileKey &&
        resume->untilMs > now && !request.value("Range").isEmpty() && m_isOnline &&
        m_isOnline(resume->userKey)) {
        userKey = resume->userKey;
    } else {
        userKey = AuthorizedUser(request, kKindMemoDownload, &status);
        if (userKey.isEmpty()) {
            responder.write(Status(status));
            return;
        }
        // At capacity, the oldest remembered token is dropped first.
        if (m_resumeOrder.size() >= kMaxResumeKeys)
            m_resumeKeys.remove(m_resumeOrder.takeFirst());
        m_resumeKeys.insert(token, {userKey, fileKey, now + kResumeMs});
        m_resumeOrder.append(token);
    }
    // A key of the wrong form gets 404, the same as an unknown one.
    const std::optional<SUpload> upload =
        kFileKey.match(fileKey).hasMatch() ? m_store.Upload(fileKey) : std::nullopt;
    if (!upload) {
        responder.write(Status::NotFound);
        return;
    }
    // The file is given only to a user on a memo that carries it.
    if (!m_store.OnMemoWithFile(fileKey, userKey)) {
        Log(1, QStringLiteral("web: attachment %1 refused to %2: not on a memo carrying it")
                   .arg(fileKey, userKey));
        responder.write(Status::Forbidden);
        return;
    }
    const qint64 total = QFileInfo(upload->path).size();
    // Only "bytes=N-" is offered: the client resumes from where its copy ends. Any
    // other form of range is ignored and the whole file sent, as HTTP allows.
    static const QRegularExpression kRange(QStringLiteral("^\\s*bytes=(\\d{1,18})-\\s*$"));
    const auto m = kRange.match(QString::fromLatin1(request.value("Range")));
    const bool ranged = m.hasMatch();
    const qint64 from = ranged ? m.captured(1).toLongLong() : 0;
    // (The responder writes Content-Length itself, from the body or the device's size.)
    if (ranged && from >= total) {
        responder.write({{"Content-Range", "bytes */" + QByteArray::number(total)}},
                        Status::RequestRangeNotSatisfiable);
        return;
    }
    // An empty file is answered with an empty body, without opening a device.
    if (total == 0) {
        responder.write(QByteArray(), "application/octet-stream");
        return;
    }
    auto tail = std::make_unique<CFileTail>(upload->path, from);
    if (!tail->open(QIODevice::ReadOnly)) {
        Log(0, QStringLiteral("web: attachment %1 cannot be read").arg(fileKey));
        responder.write(Status::InternalServerError);
        return;
    }
    if (!ranged) {
        // release() hands the device to the responder, which streams it.
        responder.write(tail.release(), {{"Content-Type", "application/octet-stream"}}, Status::Ok);
        return;
    }
    const QByteArray range = "bytes " + QByteArray::number(from) + '-' + QByteArray::number(total - 1) + '/' +
                             QByteArray::number(total);
    responder.write(tail.release(), {{"Content-Type", "application/octet-stream"}, {"Content-Range", range}},
                    Status::PartialContent);
}

// The page comes from the path or the move parameter. The key is redeemed for the signed-in user
// and its kind must be in that page's list; pages for kinds 14 or 15 also open a web session.
void CWebServer::HandleGroupwarePage(const QString& path, const QUrlQuery& query,
                                     QHttpServerResponder& responder)
{
    // The page each kind of key opens, and its title.
    struct SPage
    {
        const char* move;
        QList<int> kinds;
        const char* title;
    };
    static const SPage kPages[] = {
        {"", {2}, "Groupware"},          {"mail", {4}, "Mail"},          {"approval", {5}, "Approvals"},
        {"report", {6}, "Reports"},      {"memo", {8}, "Memos"},         {"todo", {9}, "To-do"},
        {"circular", {10}, "Circulars"}, {"board", {11}, "Board"},       {"fax", {12}, "Fax"},
        {"sms2", {13}, "SMS"},           {"stime", {14, 16}, "Arrival"}, {"etime", {15}, "Leaving"},
        {"nasmap", {19}, "Map"},
    };
    static const SPage kWrite{"write", {7}, "Write a mail"};
    const SPage* page = nullptr;
    if (path == u"/cgi-bin/NEW/write.do") {
        page = &kWrite;
    } else {
        // The root path is always the memo page.
        const QString move =
            path == u"/" ? QStringLiteral("memo") : query.queryItemValue(QStringLiteral("move"));
        // A missing move parameter is an empty string, which matches the first entry.
        for (const SPage& p : kPages)
            if (move == QLatin1String(p.move))
                page = &p;
    }
    int kind = 0;
    // The key is used up whatever comes of it; it never reaches the log.
    const QString id =
        m_takeWebKey ? m_takeWebKey(query.queryItemValue(QStringLiteral("key")), &kind) : QString();
    const SUser* user = id.isEmpty() ? nullptr : m_company.UserById(id);
    // Any failure gets the same 403; only the log tells the reasons apart.
    if (!page || !user || !page->kinds.contains(kind)) {
        Log(1, QStringLiteral("web: groupware page %1 refused: %2")
                   .arg(path.left(100), !page   ? QStringLiteral("no such page")
                                        : !user ? QStringLiteral("key unknown, used or lapsed")
                                                : QStringLiteral("key of kind %1").arg(kind)));
        responder.write(Status::Forbidden);
        return;
    }
    const QString title = QString::fromLatin1(page->title);
    const QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                       "<body><h1>%1</h1><p>Signed in as %2.</p></body></html>")
            .arg(title, user->name.toHtmlEscaped());
    // The cookie's Max-Age is webSessionMs in seconds, so the browser and the server expire the
    // session together.
    if (page->kinds.contains(14) || page->kinds.contains(15)) {
        // The time card's pages go on in the web session this page signs in.
        const QByteArray cookie = QByteArray(kSessionCookie) + '=' + OpenWebSession(user->key).toLatin1() +
                                  "; Max-Age=" + QByteArray::number(m_config.webSessionMs / 1000) +
                                  "; Path=/; HttpOnly; SameSite=Lax";
        // Sent with the Set-Cookie header, so the time-card requests that follow can be tied to
        // this user.
        responder.write(html.toUtf8(), {{"Content-Type", "text/html; charset=utf-8"}, {"Set-Cookie", cookie}},
                        Status::Ok);
        return;
    }
    responder.write(html.toUtf8(), "text/html; charset=utf-8");
}

// Entries are dropped from the front while the table is full or the oldest has lapsed. The loop
// stops at the first live entry below the limit, so lapsed entries further back stay until
// WebSessionUser meets them.
QString CWebServer::OpenWebSession(const QString& userKey)
{
    const qint64 now = m_config.clock();
    while (!m_webSessionOrder.isEmpty() && (m_webSessionOrder.size() >= m_config.maxWebSessions ||
                                            m_webSessions.value(m_webSessionOrder.first()).untilMs <= now))
        m_webSessions.remove(m_webSessionOrder.takeFirst());
    const QString id = RandomHex(16);
    m_webSessions.insert(id, {userKey, now + m_config.webSessionMs});
    m_webSessionOrder.append(id);
    return id;
}

const SUser* CWebServer::WebSessionUser(const QHttpServerRequest& request, const QString& what)
{
    // "Cookie: a=1; ORBGWSESSION=<id>"
    QByteArray id;
    // If the session cookie appears more than once, the last one wins.
    for (const QByteArray& pair : request.value("Cookie").split(';')) {
        const QByteArray trimmed = pair.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        if (eq > 0 && trimmed.left(eq) == kSessionCookie)
            id = trimmed.mid(eq + 1);
    }
    const auto it = id.isEmpty() ? m_webSessions.end() : m_webSessions.find(QString::fromLatin1(id));
    QString why;
    if (it == m_webSessions.end()) {
        why = id.isEmpty() ? QStringLiteral("no web session") : QStringLiteral("web session unknown");
    } else if (it->untilMs <= m_config.clock()) {
        why = QStringLiteral("web session of \"%1\" lapsed").arg(it->userKey);
        m_webSessionOrder.removeOne(it.key());
        m_webSessions.erase(it);
    } else if (const SUser* user = m_company.UserByKey(it->userKey)) {
        return user;
    } else {
        // A session whose user is gone is refused but kept until it lapses or is evicted.
        why = QStringLiteral("the user of the web session is gone");
    }
    Log(1, QStringLiteral("web: %1 refused: %2").arg(what, why));
    return nullptr;
}

void CWebServer::HandleTimeCard(const QHttpServerRequest& request, const QString& path,
                                const QUrlQuery& query, QHttpServerResponder& responder)
{
    const QString what = QStringLiteral("time card page %1").arg(path);
    const SUser* user = WebSessionUser(request, what);
    if (!user) {
        responder.write(Status::Unauthorized);
        return;
    }
    const auto item = [&query](const char* name) { return query.queryItemValue(QLatin1String(name)); };
    const auto refuse = [&](Status status, const QString& why) {
        Log(1, QStringLiteral("web: %1 of %2 refused: %3").arg(what, user->key, why));
        responder.write(status);
    };
    // The day and time come from the configured clock in local time.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_config.clock());
    const QString day = now.date().toString(QStringLiteral("yyyy-MM-dd"));

    if (path == u"/groupware/login.php") {
        const QString move = item("move");
        if (item("gw") != u"2" || (move != u"stime" && move != u"etime")) {
            refuse(Status::BadRequest, QStringLiteral("not a time card login"));
            return;
        }
        const QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                            "<title>Time card</title></head><body><h1>Time card</h1>"
                                            "<p>Signed in as %1.</p></body></html>")
                                 .arg(user->name.toHtmlEscaped());
        responder.write(html.toUtf8(), "text/html; charset=utf-8");
        return;
    }

    if (path == u"/groupware/msgtime.php") {
        // Only the session's own times: the company code (the first three characters
        // of the user key) and the login ID must both be the session user's.
        if (item("id") != user->id || item("cn") != user->key.left(3)) {
            refuse(Status::Forbidden, QStringLiteral("times of another user asked for"));
            return;
        }
        // Written as one line with both elements always there, empty until recorded.
        const STimeCard card = m_store.TimeCard(user->key, day);
        const QString xml = QStringLiteral("<XML><TIME><START>%1</START><END>%2</END></TIME></XML>")
                                .arg(card.start.toHtmlEscaped(), card.end.toHtmlEscaped());
        responder.write(xml.toUtf8(), "text/xml; charset=utf-8");
        return;
    }

    // "/groupware/?category=time&section=getTimeOK&check_type=2&t=1&mode=startTime|endTime"
    const QString mode = item("mode");
    const QString t = item("t");
    // Only this exact set of parameters is accepted; anything else gets 400.
    if (item("section") != u"getTimeOK" || item("check_type") != u"2" || (t != u"1" && t != u"2") ||
        (mode != u"startTime" && mode != u"endTime")) {
        refuse(Status::BadRequest, QStringLiteral("not a time card request"));
        return;
    }
    // Example: 08:05 gives "0805", and a recorded arrival answers "1,0805}".
    const QString hhmm = now.time().toString(QStringLiteral("HHmm"));
    const STimeCard card = m_store.TimeCard(user->key, day);
    QString result;
    // Leaving earlier is checked before arriving earlier, so a day with both answers -3; "0}"
    // means the store refused to record.
    if (mode == u"startTime") {
        // 1,<time>: recorded now; -2: arrived already today; -3: left already today.
        if (!card.end.isEmpty())
            result = QStringLiteral("-3}");
        else if (!card.start.isEmpty())
            result = QStringLiteral("-2}");
        else if (m_store.RecordArrival(user->key, day, hhmm))
            result = QStringLiteral("1,%1}").arg(hhmm);
        else
            result = QStringLiteral("0}");
    } else {
        // 1: recorded now; -2: left already today; -3: no arrival today to leave from.
        if (card.start.isEmpty())
            result = QStringLiteral("-3}");
        else if (!card.end.isEmpty())
            result = QStringLiteral("-2}");
        else if (m_store.RecordLeaving(user->key, day, hhmm))
            result = QStringLiteral("1}");
        else
            result = QStringLiteral("0}");
    }
    Log(2,
        QStringLiteral("web: time card of %1 on %2: %3 at %4 answered %5")
            .arg(user->key, day, mode == u"startTime" ? QStringLiteral("arrival") : QStringLiteral("leaving"),
                 hhmm, result));
    // The fixed prefix goes before each result.
    responder.write(QByteArray(kTimeAnswerPrefix) + result.toUtf8(), "text/plain; charset=utf-8");
}

// QAbstractHttpServer calls this when handleRequest returns false.
void CWebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Log(2, QStringLiteral("web: nothing at %1").arg(request.url().path()));
    makeResponder(request, socket).write(Status::NotFound);
}

} // namespace SRV
