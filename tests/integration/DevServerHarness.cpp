/*
 * Sets up integration tests against an in-process development server. It builds the companies to
 * serve, a config with a stepping clock and no sign-in throttling, and a holder that replaces the
 * running server. The test client turns each item its socket queues into text in an unread list,
 * and WaitFor takes matches out of that list, so each reply is read once. A client must Connect
 * before Login or any other Send, as SignIn does. ServerLog collects server log lines while it
 * lives, and Control talks to the server's line-based control port.
 */
#include "DevServerHarness.h"

#include "support/EventWait.h"

#include "PasswordHash.h"
#include "SrvLog.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace devtest {

SRV::CCompany SampleCompany()
{
    SRV::CCompany company;
    QString error;
    // Any load failure ends the whole test run through qFatal rather than handing back an empty
    // company.
    if (!company.Load(QStringLiteral(ORB_DATA_DIR "/company/sample.xml"), &error))
        qFatal("sample company: %s", qPrintable(error));
    return company;
}

SRV::CCompany TinyCompany()
{
    // Passwords: "orbelin" + ID, hashed with one round (it is a test).
    const QByteArray xml = R"xml(<company domain="tiny.test" name="Tiny &amp; Co">
  <options><zip>1</zip><nickname>1</nickname></options>
  <departments>
    <department key="T1" name="Office" header="K1"/>
    <department key="T2" name="Workshop" parent="T1"/>
  </departments>
  <users>
    <user key="K1" id="ada" name="Ada Vorn" longname="Ada Vorn (Office)" nickname="here" gananame="Vorn Ada"
          position="Lead" longposition="Office Lead" duty="Grade 1" basegroup="Office" departments="T1"
          phone="11" mobile="12" local="13" email="ada@tiny.test" sex="2"/>
    <user key="K2" id="bo" name="Bo Lerr" departments="T2" sex="1"/>
    <user key="K3" id="cy" name="Cy Marr" departments="T2"/>
  </users>
</company>)xml";
    SRV::CCompany company;
    if (!company.LoadXml(xml))
        qFatal("tiny company does not load");
    // Each password is "orbelin" plus the user's id, so ada signs in with "orbelinada"; a single
    // hashing round keeps the setup fast.
    for (SRV::SUser& u : company.users)
        u.passwordHash = SRV::MakePasswordHash(QStringLiteral("orbelin") + u.id, 1);
    company.Index();
    return company;
}

SRV::SServerConfig TestConfig(COM_SOCKET::Framing framing)
{
    SRV::SServerConfig config;
    config.framing = framing;
    // The counter lives in a shared_ptr, so every copy of the clock moves one time line forward;
    // each read adds 10, so the first gives 1700000000010.
    auto now = std::make_shared<qint64>(1700000000000);
    config.clock = [now] { return *now += 10; };
    // Tests of other things sign in wrongly on purpose, many times from one address;
    // the guessing limits are tried by tests of their own.
    config.loginDelayAfter = 0;
    config.loginLockAfter = 0;
    return config;
}

bool SServer::Start(SRV::CCompany company, SRV::SServerConfig config, const QString& db)
{
    // The old server is destroyed before the new one is built, so two servers never exist at once.
    server.reset();
    server = std::make_unique<SRV::CDevServer>(std::move(company), std::move(config));
    QString error;
    if (!server->Start(db, &error)) {
        qWarning("server did not start: %s", qPrintable(error));
        return false;
    }
    return true;
}

QString OneLine(QString xml)
{
    // Only CR LF pairs are removed; a lone newline stays in the text.
    return xml.remove(QStringLiteral("\r\n"));
}

bool SignIn(CTestClient& client, quint16 port, const QString& id)
{
    return client.Connect(port) && client.Login(id, QStringLiteral("orbelin") + id);
}

QString NewRoom(CTestClient& client, const QString& members, int count)
{
    client.Send(client.work.MakeRoomCreate(QStringLiteral("t"), members, count));
    // captured(1) is empty when WaitFor timed out or the reply has no ROOMKEY attribute.
    static const QRegularExpression kRoomKey(QStringLiteral("\\bROOMKEY=\"([^\"]*)\""));
    return kRoomKey.match(client.WaitFor(QStringLiteral("<ROOMCREATE"))).captured(1);
}

CTestClient::CTestClient(COM_SOCKET::Framing framing, bool tls, bool zip)
    : m_socket(std::make_unique<COM_SOCKET::CTcpSocketEx>(trusted, tls))
{
    data.m_server.m_nZip = zip ? 1 : 0;
    data.m_server.m_nNewVer = framing == COM_SOCKET::Framing::LengthPrefixed ? 1 : 0;
    m_socket->SetFraming(framing);
    QObject::connect(m_socket.get(), &COM_SOCKET::CTcpSocketEx::itemsQueued, [this] {
        while (m_socket->GetCount() > 0) {
            const COM_SOCKET::SData entry = m_socket->TakeFirst();
            // Picture frames are kept apart and never reach WaitFor. Other entries with a
            // non-empty binary are counted in m_nCompressed, and their text is still queued.
            if (entry.binary.startsWith("<JPG>") || entry.binary.startsWith("<GRA>")) {
                m_roomFrames << entry.binary;
                continue;
            }
            if (!entry.binary.isEmpty())
                ++m_nCompressed;
            m_unread << entry.strText;
        }
    });
    QObject::connect(m_socket.get(), &COM_SOCKET::CTcpSocketEx::closed, [this] { m_bClosed = true; });
    QObject::connect(m_socket.get(), &COM_SOCKET::CTcpSocketEx::secureReady, [this] { m_bSecure = true; });
    QObject::connect(m_socket.get(), &COM_SOCKET::CTcpSocketEx::certificateQuestion,
                     [this](const COM_SOCKET::SCertificateInfo& info) {
                         ++certificateQuestions;
                         // The reply is whatever answerQuestions holds, so a test can accept or
                         // refuse the certificate.
                         m_socket->AnswerCertificate(info.questionId, answerQuestions);
                     });
}

CTestClient::~CTestClient() = default;

bool CTestClient::Connect(quint16 port, const QList<QSslCertificate>& ca)
{
    m_socket->SetExtraCaCertificates(ca);
    bool up = false;
    QObject::connect(m_socket.get(), &COM_SOCKET::CTcpSocketEx::connected, [&up] { up = true; });
    // A non-zero return from ConnectTo fails at once. With TLS, success waits for secureReady, so
    // the handshake has finished.
    if (m_socket->ConnectTo(QStringLiteral("127.0.0.1"), port, COM_SOCKET::PayloadMode::Message) != 0)
        return false;
    if (m_socket->UsesSsl())
        return WaitUntil([this] { return m_bSecure || m_bClosed; }) && m_bSecure;
    return WaitUntil([&] { return up || m_bClosed; }) && up;
}

QString CTestClient::WaitFor(const QString& needle, int boundMs)
{
    QString found;
    WaitUntil(
        [&] {
            // Takes the first match out of the list, so a second WaitFor on the same needle gets
            // the next reply. An empty string means the wait ran out.
            for (qsizetype i = 0; i < m_unread.size(); ++i) {
                if (m_unread[i].contains(needle)) {
                    found = m_unread.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        boundMs);
    return found;
}

bool CTestClient::WaitRoomFrames(qsizetype count, int boundMs)
{
    return WaitUntil([&] { return m_roomFrames.size() >= count; }, boundMs);
}

bool CTestClient::NothingLike(const QString& needle)
{
    // The LIVE reply acts as a barrier, and anything the server sent before it is expected to be
    // in the unread list by then. If no LIVE comes, the answer is false.
    Send(work.MakeLive());
    if (WaitFor(QStringLiteral("<LIVE")).isEmpty())
        return false;
    for (const QString& text : m_unread)
        if (text.contains(needle))
            return false;
    return true;
}

bool CTestClient::Login(const QString& id, const QString& password, const QString& autoLoginKey)
{
    Send(work.MakeLogin(id, password, QStringLiteral("127.0.0.1"), autoLoginKey, QString()));
    const QString answer = WaitFor(QStringLiteral("<LOGIN"));
    if (answer.isEmpty())
        return false;
    receiver.Receive(answer);
    // The own key comes from the login reply just received, and a login result of "1" means
    // success.
    data.m_directory.SetOwnKey(Key());
    return data.m_session.strLoginResult == u"1";
}

QString CTestClient::WebKey()
{
    Send(work.MakeWebAutoLogin(2, QString(), QString()));
    const QString answer = WaitFor(QStringLiteral("<WEBAUTOLOGIN"));
    static const QRegularExpression kKey(QStringLiteral("\\bKEY=\"([^\"]*)\""));
    return kKey.match(answer).captured(1);
}

int CTestClient::DownloadDirectory(QStringList* partTexts)
{
    // Each request fetches one part. The count of parts is returned once the router reports the
    // directory complete. It gives -1 on a timeout, on a reply that is not a user list, or after
    // 100000 parts.
    for (int parts = 1; parts <= 100000; ++parts) {
        Send(work.MakeUserList(QString()));
        const QString part = WaitFor(QStringLiteral("<USERLIST"));
        if (part.isEmpty() || receiver.Receive(part).job != COM_TXT::EJob::UserList)
            return -1;
        if (partTexts)
            *partTexts << part;
        if (receiver.Router().DirectoryComplete())
            return parts;
    }
    return -1;
}

QString OpText(const QString& xml)
{
    COM_TXT::CMarkup doc;
    if (!doc.SetDoc(xml))
        return {};
    // Walks from XML past VER to the next element, into it, and returns the first child's data, so
    // "<XML><VER>1</VER><USER><LOGIN>x</LOGIN></USER></XML>" gives "x".
    doc.ResetPos();
    doc.FindElem(QStringLiteral("XML"));
    doc.IntoElem();
    doc.FindElem(QStringLiteral("VER"));
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem();
    return doc.GetData();
}

ServerLog::ServerLog()
{
    // Only while this object lives are lines collected; the destructor clears the observer.
    SRV::SetLogObserver([this](const QString& line) { m_lines << line; });
}

ServerLog::~ServerLog()
{
    SRV::SetLogObserver({});
}

QString Control(SRV::CDevServer& server, const QStringList& lines)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.ControlPort());
    if (!WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    QString last;
    // Each line waits for one reply line, and only the last reply is returned, trimmed. It is
    // empty if the connection or any reply fails to arrive.
    for (const QString& line : lines) {
        socket.write(line.toUtf8() + '\n');
        if (!WaitUntil(
                [&] { return socket.canReadLine() || socket.state() != QAbstractSocket::ConnectedState; }))
            return {};
        last = QString::fromUtf8(socket.readLine()).trimmed();
    }
    return last;
}

} // namespace devtest
