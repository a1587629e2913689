/*
 * Builds the reference server from an owned company and config. Start opens the store and makes a
 * certificate if TLS lacks one. It then starts the messenger ports, then the web side, whose
 * callbacks reach into the messenger, then the optional SIP registrar, and last the control port
 * with its commands. ApplyOrgChange edits the company in place and pushes the same fragment to
 * signed-in users. Each control command turns the words of a line into a messenger or company call
 * and answers with "OK", optionally followed by a result, or "ERR" with a reason.
 */
#include "CDevServer.h"

#include <QDateTime>

#include "SelfSignedCert.h"
#include "SrvLog.h"

#include "protocol/CXmlWork.h"

namespace SRV {

CDevServer::CDevServer(CCompany company, SServerConfig config, QObject* parent)
    : QObject(parent), m_company(std::move(company)), m_config(std::move(config))
{
    // Builds the company's key, ID and department look-ups, so that UserByKey and the others work
    // from the start.
    m_company.Index();
}

CDevServer::~CDevServer() = default;

void CDevServer::SetCertificate(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
}

// Each step depends on the ones before it. The first step that fails ends Start, and the later
// parts are never created.
bool CDevServer::Start(const QString& dbPath, QString* error)
{
    if (!m_store.Open(dbPath)) {
        if (error)
            *error = QStringLiteral("cannot open the database %1").arg(dbPath);
        return false;
    }
    // A certificate is made only when TLS is on and either the certificate or the key is missing.
    // A pair given through SetCertificate is kept.
    if (m_config.tlsEnabled && (m_certificate.isNull() || m_key.isNull()) &&
        !MakeSelfSignedCertificate(m_certificate, m_key)) {
        if (error)
            *error = QStringLiteral("cannot make a certificate");
        return false;
    }
    m_messenger = std::make_unique<CMessengerServer>(m_company, m_store, m_config, this);
    m_messenger->SetCertificate(m_certificate, m_key);
    if (!m_messenger->Listen(error))
        return false;
    m_web = std::make_unique<CWebServer>(m_company, m_store, m_config, this);
    m_web->SetMessengerPorts(m_messenger->Port(), m_messenger->TlsPort());
    // These callbacks go through m_messenger, which was created just above.
    m_web->SetWebKeyTaker(
        [this](const QString& key, int* kind) { return m_messenger->TakeWebLoginKey(key, kind); });
    m_web->SetOnlineCheck([this](const QString& userKey) { return m_messenger->IsOnline(userKey); });
    m_web->SetLoginKeyOwner([this](const QString& key) { return m_messenger->UserOfLoginKey(key); });
    // A configured folder wins. An in-memory or unnamed database gets a temporary folder that is
    // removed along with m_tempFiles; if that folder is not valid, the path is empty. Otherwise
    // "/data/srv.db" gives "/data/srv.db.files".
    QString fileDir = m_config.fileDir;
    if (fileDir.isEmpty()) {
        if (dbPath == u":memory:" || dbPath.isEmpty()) {
            m_tempFiles = std::make_unique<QTemporaryDir>();
            fileDir = m_tempFiles->isValid() ? m_tempFiles->path() : QString();
        } else {
            fileDir = dbPath + QStringLiteral(".files");
        }
    }
    m_web->SetFileDir(fileDir);
    m_messenger->SetFileDir(fileDir);
    if (m_config.sipEnabled) {
        // The company's soft-phones register here, and their calls go through.
        m_sip = std::make_unique<CSipRegistrar>(this);
        // Scans m_company on every call, so users added or removed through ORG are seen. An empty
        // number never matches.
        m_sip->SetNumberCheck([this](const QString& number) {
            for (const SUser& user : m_company.users)
                if (!user.sip.isEmpty() && user.sip == number)
                    return true;
            return false;
        });
        // An unknown number yields an empty password.
        m_sip->SetPasswordSource([this](const QString& number) {
            for (const SUser& user : m_company.users)
                if (user.sip == number)
                    return user.sipPassword;
            return QString();
        });
        // The registrar listens before the web side is bound, so the web side can be told its
        // port.
        if (!m_sip->Listen(QHostAddress(m_config.host), m_config.sipPort, error))
            return false;
        m_web->SetSipPort(m_sip->Port());
    }
    // A result of 0 means no port was bound.
    if (m_web->listen(QHostAddress(m_config.host), m_config.webPort) == 0) {
        if (error)
            *error = QStringLiteral("web port %1 is not free").arg(m_config.webPort);
        return false;
    }
    // Commands are registered only after every other listener is up, so the control port is the
    // last thing opened.
    AddControlCommands();
    return m_control.Listen(m_config.controlPort, error);
}

quint16 CDevServer::WebPort() const
{
    // Returns the first port bound by the web side, or 0 when there is none.
    const QList<quint16> ports = const_cast<CWebServer&>(*m_web).serverPorts();
    return ports.isEmpty() ? 0 : ports.first();
}

int CDevServer::ApplyOrgChange(const QString& fragment)
{
    // Wraps the fragment in a full versioned document so it can be parsed. A fragment that does
    // not parse returns -1 and changes nothing.
    COM_TXT::CXmlWork doc;
    if (!doc.SetDoc(QStringLiteral("<XML><VER>%1</VER><ALARM>%2</ALARM></XML>")
                        .arg(QLatin1String(COM_TXT::CXmlWork::kProtocolVersion), fragment)))
        return -1;
    doc.ResetPos();
    doc.FindElem(QStringLiteral("XML"));
    doc.IntoElem();
    doc.FindElem(QStringLiteral("ALARM"));
    doc.IntoElem();
    int applied = 0;
    // Walks the children of ALARM. Elements without KEY, unknown tags and modes that do not fit
    // are skipped and not counted.
    while (doc.FindElem()) {
        const QString tag = doc.GetTagName();
        const QString mode = doc.GetAttrib(QStringLiteral("MODE"));
        const QString key = doc.GetAttrib(QStringLiteral("KEY"));
        if (key.isEmpty())
            continue;
        const auto a = [&](const char* name) { return doc.GetAttrib(QString::fromLatin1(name)); };
        if (tag == u"COMPANYGROUP") {
            auto it = std::find_if(m_company.departments.begin(), m_company.departments.end(),
                                   [&](const SDepartment& d) { return d.key == key; });
            // ADD needs a new key, while MOD and DEL need an existing one. For example, ADD of a
            // key already present falls through to continue.
            if (mode == u"ADD" && it == m_company.departments.end())
                m_company.departments.push_back({key, a("NAME"), a("PKEY"), a("HEADER")});
            else if (mode == u"MOD" && it != m_company.departments.end()) {
                it->name = a("NAME");
                it->headerKey = a("HEADER");
            } else if (mode == u"DEL" && it != m_company.departments.end())
                m_company.departments.erase(it);
            else
                continue;
        } else if (tag == u"COMPANYUSER") {
            auto it = std::find_if(m_company.users.begin(), m_company.users.end(),
                                   [&](const SUser& u) { return u.key == key; });
            // PKEY is a comma list with empty parts dropped, so "d1,,d2" becomes d1 and d2.
            const QStringList parents = a("PKEY").split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (mode == u"ADD" && it == m_company.users.end()) {
                SUser u;
                u.key = key;
                // For example, key "u7" gets the ID "~u7".
                u.id = QStringLiteral("~") + key; // pushed people have no login of their own
                u.departments = parents;
                u.name = a("NAME");
                u.longName = a("LONGNAME");
                u.nickname = a("NICKNAME");
                u.ganaName = a("GANANAME");
                u.email = a("EMAIL");
                u.longPosition = a("LONGPOSITION");
                u.position = a("POSITION");
                u.mobilePhone = a("MOBILEPHONE");
                u.phone = a("PHONE");
                u.localPhone = a("LOCALPHONE");
                u.sex = a("SEX").toInt();
                u.dutyName = a("DUTY_NAME");
                u.baseGroup = a("BASEGROUP");
                m_company.users.push_back(std::move(u));
            } else if (mode == u"MOD" && it != m_company.users.end()) {
                it->name = a("NAME");
                it->email = a("EMAIL");
                it->localPhone = a("LOCALPHONE");
                it->position = a("POSITION");
                it->sex = a("SEX").toInt();
                it->baseGroup = a("BASEGROUP");
                it->longName = a("LONGNAME");
                if (!parents.isEmpty())
                    it->departments = parents;
            } else if (mode == u"DEL" && it != m_company.users.end()) {
                // Erasing shifts the later users' positions, which is why Index runs after the
                // loop.
                m_company.users.erase(it);
            } else {
                continue;
            }
        } else {
            continue;
        }
        ++applied;
    }
    // Runs even when nothing was applied.
    m_company.Index();
    if (applied > 0) {
        // The original fragment is pushed as it came, so skipped elements go out with the applied
        // ones.
        COM_TXT::CXmlWork out;
        out.SetDoc(QStringLiteral("<XML><VER>%1</VER><ALARM>%2</ALARM></XML>")
                       .arg(QLatin1String(COM_TXT::CXmlWork::kProtocolVersion), fragment));
        m_messenger->Push(out.GetDoc());
    }
    return applied;
}

void CDevServer::AddControlCommands()
{
    const auto ok = [](qint64 n) { return QStringLiteral("OK %1").arg(n); };
    // "PUSH <user|*> <xml>": "*" means everyone, and the XML is re-serialized before it is pushed.
    // The reply carries Push's result.
    m_control.AddCommand(QStringLiteral("PUSH"), 1, [this, ok](const QStringList& w, const QString& xml) {
        COM_TXT::CMarkup check;
        if (!check.SetDoc(xml))
            return QStringLiteral("ERR not a document");
        return ok(m_messenger->Push(check.GetDoc(), w[0] == u"*" ? QString() : w[0]));
    });
    m_control.AddCommand(QStringLiteral("VISITOR"), 2, [this](const QStringList& w, const QString& name) {
        QString visitorKey;
        // "VISITOR <kind> <colleague> <name>": the kind is upper-cased. The reply gives the room
        // key, then the visitor key.
        const QString roomKey = m_messenger->OpenVisitorRoom(w[0].toUpper(), w[1], name, &visitorKey);
        return roomKey.isEmpty() ? QStringLiteral("ERR kind, colleague or name")
                                 : QStringLiteral("OK %1 %2").arg(roomKey, visitorKey);
    });
    m_control.AddCommand(QStringLiteral("VISITORSAY"), 1, [this](const QStringList& w, const QString& text) {
        return m_messenger->VisitorSays(w[0], text) ? QStringLiteral("OK")
                                                    : QStringLiteral("ERR no such visitor");
    });
    m_control.AddCommand(QStringLiteral("SAY"), 2, [this](const QStringList& w, const QString& text) {
        return m_messenger->Says(w[0], w[1], text) ? QStringLiteral("OK")
                                                   : QStringLiteral("ERR not a member");
    });
    // ORG takes no fixed words, so the whole rest of the line, spaces included, is the fragment.
    m_control.AddCommand(QStringLiteral("ORG"), 0, [this, ok](const QStringList&, const QString& fragment) {
        const int n = ApplyOrgChange(fragment);
        return n < 0 ? QStringLiteral("ERR not a fragment") : ok(n);
    });
    // "NOTICE <user|*> <kind> <title>": a kind that is not a number becomes 0.
    m_control.AddCommand(QStringLiteral("NOTICE"), 2, [this, ok](const QStringList& w, const QString& title) {
        COM_TXT::CXmlWork out;
        out.StartRequest(QStringLiteral("ALARM"), QStringLiteral("DOC"));
        out.SetAttrib(QStringLiteral("KIND"), QString::number(w[1].toInt()));
        out.SetAttrib(QStringLiteral("NEW"), QStringLiteral("1"));
        out.SetAttrib(QStringLiteral("SENDER"), QString());
        out.SetAttrib(QStringLiteral("URL"), QString());
        out.SetData(title);
        return ok(m_messenger->Push(out.GetDoc(), w[0] == u"*" ? QString() : w[0]));
    });
    // Both numbers must parse before SetUnread is called. For example, "UNREAD u1 x 3" answers ERR
    // without reaching the messenger.
    m_control.AddCommand(QStringLiteral("UNREAD"), 3, [this](const QStringList& w, const QString&) {
        bool update = false, count = false;
        const int u = w[1].toInt(&update), n = w[2].toInt(&count);
        return update && count && m_messenger->SetUnread(w[0], u, n)
                   ? QStringLiteral("OK")
                   : QStringLiteral("ERR user, kind or count");
    });
    // A memo from a colleague, kept like any other: a recipient who is not signed in
    // gets it when he next asks for his unread memos.
    m_control.AddCommand(QStringLiteral("MEMO"), 2, [this, ok](const QStringList& w, const QString& text) {
        // "MEMO <recipient> <sender> <text>": both keys must be known users. The memo is stamped
        // with the config clock, and the reply counts the sessions reached.
        if (!m_company.UserByKey(w[0]) || !m_company.UserByKey(w[1]))
            return QStringLiteral("ERR unknown user");
        SMemo memo;
        memo.sender = w[1];
        memo.timeMs = m_config.clock();
        memo.body = text;
        memo.recipients = {w[0]};
        int reached = 0;
        if (m_messenger->DeliverMemo(memo, &reached) == 0)
            return QStringLiteral("ERR not stored");
        return ok(reached);
    });
    m_control.AddCommand(QStringLiteral("DROP"), 1, [this, ok](const QStringList& w, const QString&) {
        return ok(m_messenger->Drop(w[0]));
    });
    // "DROPFILES" alone or with "*": every file stream; with a user key: that user's.
    m_control.AddCommand(QStringLiteral("DROPFILES"), 0, [this, ok](const QStringList&, const QString& rest) {
        // Any other rest is taken as a user key.
        return ok(m_messenger->DropFileStreams(rest == u"*" ? QString() : rest));
    });
    m_control.AddCommand(QStringLiteral("FREEZE"), 1, [this, ok](const QStringList& w, const QString&) {
        // FREEZE and THAW call the same method, differing only in the flag.
        return ok(m_messenger->Freeze(w[0], true));
    });
    m_control.AddCommand(QStringLiteral("THAW"), 1, [this, ok](const QStringList& w, const QString&) {
        return ok(m_messenger->Freeze(w[0], false));
    });
    m_control.AddCommand(QStringLiteral("LIVE"), 1, [this](const QStringList& w, const QString&) {
        // Only the exact lower-case words are accepted.
        if (w[0] != u"on" && w[0] != u"off")
            return QStringLiteral("ERR on or off");
        m_messenger->SetAnswerLive(w[0] == u"on");
        return QStringLiteral("OK");
    });
    m_control.AddCommand(QStringLiteral("TIMECARD"), 2, [this](const QStringList& w, const QString&) {
        if (!m_company.UserByKey(w[0]))
            return QStringLiteral("ERR unknown user");
        m_messenger->SetTimecard(w[0], w[1]);
        return QStringLiteral("OK");
    });
    m_control.AddCommand(QStringLiteral("ONLINE"), 0, [this](const QStringList&, const QString&) {
        // Sorted, so the same set of users always gives the same reply.
        QStringList keys = m_messenger->OnlineUsers();
        keys.sort();
        return QStringLiteral("OK ") + keys.join(QLatin1Char(' '));
    });
    // What is waiting to be written: all connections now, and the most one ever held.
    m_control.AddCommand(QStringLiteral("QUEUED"), 0, [this](const QStringList&, const QString&) {
        // The reply gives the bytes queued now, then the peak, then the session count.
        return QStringLiteral("OK %1 %2 %3")
            .arg(m_messenger->QueuedBytes())
            .arg(m_messenger->PeakQueuedBytes())
            .arg(m_messenger->SessionCount());
    });
}

} // namespace SRV
