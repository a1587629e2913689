// Call signalling through the reference server: a key per call, the signals carried
// between the call's two people only, refused calls ended at once, limits, and keys
// forgotten after the call or its time.
#include "DevServerHarness.h"

#include "CSipRegistrar.h"

#include "support/EventWait.h"
#include "support/QtPrinters.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUdpSocket>
#include <gtest/gtest.h>

using devtest::CTestClient;
using devtest::OneLine;
using devtest::SignIn;
using devtest::SServer;

namespace {

// An empty result means there was no SIPKEY attribute, which includes the empty string WaitFor
// returns on a timeout.
QString KeyOf(const QString& message)
{
    static const QRegularExpression key(QStringLiteral("\\bSIPKEY=\"([^\"]*)\""));
    return key.match(message).captured(1);
}

// The ALARM part of a message, the key replaced by @KEY@.
QString Alarm(QString message, const QString& key)
{
    // Line breaks go first, because "." in the pattern below does not match a newline.
    message = OneLine(message);
    // Every occurrence of the call's key becomes @KEY@, so a key the server chose can still match
    // a fixed golden string. An empty key leaves the message as it is.
    if (!key.isEmpty())
        message.replace(key, QStringLiteral("@KEY@"));
    // The greedy capture runs from the first <ALARM> to the last </ALARM>; a message with no ALARM
    // part gives an empty string.
    static const QRegularExpression alarm(QStringLiteral("<ALARM>(.*)</ALARM>"));
    return alarm.match(message).captured(1);
}

// Three signed-in people: arvid is U001, brana is U002 and corin is U003, as the keys used in the
// tests show.
struct SCallServer
{
    SServer server;
    CTestClient arvid, brana, corin;

    explicit SCallServer(SRV::SServerConfig config = devtest::TestConfig())
    {
        // EXPECT records a failed start or sign-in and the test goes on, so the failure then also
        // shows as empty keys and timed-out waits.
        EXPECT_TRUE(server.Start(devtest::SampleCompany(), config));
        EXPECT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
        EXPECT_TRUE(SignIn(brana, server->Port(), QStringLiteral("brana")));
        EXPECT_TRUE(SignIn(corin, server->Port(), QStringLiteral("corin")));
    }
    // Arvid calls Brana; the call's key.
    QString Call(bool video = false)
    {
        // MakeSip names the callee's key and whether the call has video. The caller then gets a
        // SIPRES answer that carries the new call's key.
        arvid.Send(arvid.work.MakeSip(QStringLiteral("U002"), video));
        // Empty when no SIPRES arrives within WaitFor's bound.
        return KeyOf(arvid.WaitFor(QStringLiteral("<SIPRES ")));
    }
};

} // namespace

TEST(DevServerCalls, TheCallIsKeyedAndCarriedBetweenItsTwoPeople)
{
    SCallServer s;
    // With video set, the offer carries VIDEO="1".
    const QString key = s.Call(true);
    ASSERT_FALSE(key.isEmpty());
    // The callee's offer has the same key, with the caller as FROM_USERKEY and the callee as
    // TO_USERKEY.
    const QString offer = s.brana.WaitFor(QStringLiteral("<SIP "));
    EXPECT_EQ(
        Alarm(offer, key),
        QStringLiteral("<SIP SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\" VIDEO=\"1\"/>"));

    // Without a result argument MakeSipResult accepts the call: the golden string shows
    // RESULT="1".
    s.brana.Send(s.brana.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_EQ(Alarm(s.arvid.WaitFor(QStringLiteral("<SIPRESULT ")), key),
              QStringLiteral(
                  "<SIPRESULT SIPKEY=\"@KEY@\" RESULT=\"1\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    s.brana.Send(s.brana.work.MakeSipAnswer(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_EQ(Alarm(s.arvid.WaitFor(QStringLiteral("<SIPANSWER ")), key),
              QStringLiteral("<SIPANSWER SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));

    // A third person who knows the key and both names is not a party to it.
    s.corin.Send(s.corin.work.MakeSipHangup(key, QStringLiteral("U001"), QStringLiteral("U002")));
    // NothingLike makes a round trip first, so a wrongly forwarded hangup sent earlier would
    // already be here.
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPHANGUP")));
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("SIPHANGUP")));
    // Nor are the right people with the call named the other way round.
    s.arvid.Send(s.arvid.work.MakeSipHangup(key, QStringLiteral("U002"), QStringLiteral("U001")));
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("SIPHANGUP")));

    // Only the caller, naming FROM U001 and TO U002 in that order, gets the hangup through.
    s.arvid.Send(s.arvid.work.MakeSipHangup(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_EQ(Alarm(s.brana.WaitFor(QStringLiteral("<SIPHANGUP ")), key),
              QStringLiteral("<SIPHANGUP SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    // The call is over and its key forgotten.
    s.brana.Send(s.brana.work.MakeSipClose(key, QStringLiteral("U001"), QStringLiteral("U002")));
    // The hangup ended the call, so a close on the same key goes nowhere.
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPCLOSE")));
}

TEST(DevServerCalls, WhatOnlyTheCalleeMaySayAndClosingBeforeTheAnswer)
{
    SCallServer s;
    const QString key = s.Call();
    // The offer is only waited for, so that it has reached Brana before the caller tries to
    // answer.
    s.brana.WaitFor(QStringLiteral("<SIP "));
    // The caller cannot answer his own call.
    s.arvid.Send(s.arvid.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002")));
    s.arvid.Send(s.arvid.work.MakeSipAnswer(key, QStringLiteral("U001"), QStringLiteral("U002")));
    // The server forwards neither the result nor the answer, because both came from the caller.
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("SIPRESULT")));
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("SIPANSWER")));

    // The caller gives up: the callee hears it, and the call is gone.
    s.arvid.Send(s.arvid.work.MakeSipClose(key, QStringLiteral("U001"), QStringLiteral("U002")));
    // A close from the caller is forwarded to the callee even though the call was never answered.
    EXPECT_EQ(Alarm(s.brana.WaitFor(QStringLiteral("<SIPCLOSE ")), key),
              QStringLiteral("<SIPCLOSE SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    // The key is gone after the close, so a late acceptance is not passed on.
    s.brana.Send(s.brana.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPRESULT")));
}

TEST(DevServerCalls, ACallTurnedDownEndsAndItsKeyIsForgotten)
{
    SCallServer s;
    const QString key = s.Call();
    s.brana.WaitFor(QStringLiteral("<SIP "));
    // A result of "0" turns the call down, and the caller sees RESULT="0".
    s.brana.Send(
        s.brana.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002"), QStringLiteral("0")));
    EXPECT_EQ(Alarm(s.arvid.WaitFor(QStringLiteral("<SIPRESULT ")), key),
              QStringLiteral(
                  "<SIPRESULT SIPKEY=\"@KEY@\" RESULT=\"0\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    // A refusal ends the call, so a close on its key is not forwarded.
    s.brana.Send(s.brana.work.MakeSipClose(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPCLOSE")));
}

TEST(DevServerCalls, CallsThatCannotBePutThroughEndAtOnce)
{
    SRV::SServerConfig config = devtest::TestConfig();
    // A limit of one open call per person makes both the second call and a call to someone already
    // in a call fail.
    config.maxCallsPerUser = 1;
    SCallServer s(config);

    // To someone who is not signed in.
    s.arvid.Send(s.arvid.work.MakeSip(QStringLiteral("U010"), false));
    // Calling U010, who is not signed in, still gives a SIPRES with a key, followed at once by a
    // SIPRESULT with RESULT="0".
    const QString away = KeyOf(s.arvid.WaitFor(QStringLiteral("<SIPRES ")));
    EXPECT_EQ(Alarm(s.arvid.WaitFor(QStringLiteral("<SIPRESULT ")), away),
              QStringLiteral(
                  "<SIPRESULT SIPKEY=\"@KEY@\" RESULT=\"0\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U010\"/>"));

    // One open call each: Arvid's second call, and a call to Brana who is in one.
    const QString first = s.Call();
    // Brana is now in the open call with Arvid.
    s.brana.WaitFor(QStringLiteral("<SIP "));
    // Arvid's second call, to corin, gets a new key and is refused at once, and corin gets no
    // offer.
    s.arvid.Send(s.arvid.work.MakeSip(QStringLiteral("U003"), false));
    const QString second = KeyOf(s.arvid.WaitFor(QStringLiteral("<SIPRES ")));
    EXPECT_NE(second, first);
    EXPECT_TRUE(s.arvid.WaitFor(QStringLiteral("<SIPRESULT ")).contains(QStringLiteral("RESULT=\"0\"")));
    EXPECT_TRUE(s.corin.NothingLike(QStringLiteral("<SIP ")));
    // Corin's call to Brana, who is already in a call, is refused too.
    s.corin.Send(s.corin.work.MakeSip(QStringLiteral("U002"), false));
    // This only takes the SIPRES off the unread messages. "<SIPRES " with its space does not match
    // a SIPRESULT, so the next wait finds the result.
    KeyOf(s.corin.WaitFor(QStringLiteral("<SIPRES ")));
    EXPECT_TRUE(s.corin.WaitFor(QStringLiteral("<SIPRESULT ")).contains(QStringLiteral("RESULT=\"0\"")));

    // Not a call: to oneself, to nobody, in someone else's name.
    s.arvid.Send(s.arvid.work.MakeSip(QStringLiteral("U001"), false));
    s.arvid.Send(s.arvid.work.MakeSip(QStringLiteral("U999"), false));
    // Unlike the refused calls above, a call to oneself or to an unknown key gets no SIPRES at
    // all.
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("<SIPRES ")));
    // A hand-written request from corin with no SIPKEY that claims to come from U001.
    s.corin.Send(
        QStringLiteral("<XML><VER>20150915</VER><ALARM><SIP FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\" "
                       "VIDEO=\"0\"/></ALARM></XML>"));
    EXPECT_TRUE(s.corin.NothingLike(QStringLiteral("<SIPRES ")));
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("<SIP ")));
}

TEST(DevServerCalls, AKeyLapsesAfterItsTimeAndAPartyLeavingEndsTheCall)
{
    {
        SRV::SServerConfig config = devtest::TestConfig();
        config.callRingLimitMs = 0; // the test clock moves on at every reading
        // With a ring limit of 0 and a clock that moves 10 ms at every reading, the key has lapsed
        // by the time Brana accepts, so Arvid gets no result.
        SCallServer s(config);
        const QString key = s.Call();
        s.brana.WaitFor(QStringLiteral("<SIP "));
        s.brana.Send(s.brana.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002")));
        EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPRESULT")));
    }
    {
        SCallServer s;
        const QString key = s.Call();
        s.brana.WaitFor(QStringLiteral("<SIP "));
        s.brana.Send(s.brana.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002")));
        s.arvid.WaitFor(QStringLiteral("<SIPRESULT "));
        // Arvid signs out during an accepted call, and Brana is sent a SIPCLOSE for that call's
        // key.
        s.arvid.Send(s.arvid.work.MakeLogout(QStringLiteral("0")));
        EXPECT_EQ(Alarm(s.brana.WaitFor(QStringLiteral("<SIPCLOSE ")), key),
                  QStringLiteral("<SIPCLOSE SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    }
}

TEST(DevServerCalls, TheLoginAnswerCarriesTheSoftPhoneAccount)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    CTestClient client;
    ASSERT_TRUE(SignIn(client, server->Port(), QStringLiteral("brana")));
    // SignIn has parsed the login answer into these session fields; 1002 and "sip-brana" are the
    // values expected for Brana.
    EXPECT_EQ(client.data.m_session.strMySip, QStringLiteral("1002"));
    EXPECT_EQ(client.data.m_session.strMySipPass, QStringLiteral("sip-brana"));
    EXPECT_TRUE(client.data.m_session.bVoiceTalk);
}

namespace {

// A phone's socket: sends datagrams to the registrar and takes what comes back.
struct SUdpPhone
{
    QUdpSocket socket;
    // Port 0 lets the system pick a free local port, which the registration then names as its
    // contact.
    SUdpPhone() { socket.bind(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return socket.localPort(); }
    void Send(const QByteArray& datagram, quint16 to)
    {
        socket.writeDatagram(datagram, QHostAddress::LocalHost, to);
    }
    // Waits up to 5 s and returns empty on a timeout, so the startsWith checks fail instead of
    // blocking.
    QByteArray Next()
    {
        if (!WaitUntil([&] { return socket.hasPendingDatagrams(); }, 5000))
            return {};
        // The buffer is sized to the next pending datagram, so exactly one whole datagram is read
        // per call.
        QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(datagram.data(), datagram.size());
        return datagram;
    }
};

// %1 is the number, %2 the phone's port and %3 the expiry. The branch, tag and Call-ID are built
// from the number, for example branch z9hG4bKreg1001 for 1001. An expiry of "0" is used below to
// sign a phone off.
QByteArray Register(const char* number, quint16 port, const char* expires = "600")
{
    return QStringLiteral("REGISTER sip:127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bKreg%1;rport\r\n"
                          "Max-Forwards: 70\r\n"
                          "To: <sip:%1@127.0.0.1>\r\n"
                          "From: <sip:%1@127.0.0.1>;tag=f%1\r\n"
                          "Call-ID: reg-%1\r\n"
                          "CSeq: 1 REGISTER\r\n"
                          "Contact: <sip:%1-c@127.0.0.1:%2>;expires=%3\r\n"
                          "Content-Length: 0\r\n\r\n")
        .arg(QLatin1String(number))
        .arg(port)
        .arg(QLatin1String(expires))
        .toUtf8();
}

} // namespace

TEST(DevServerSip, ThePhonesRegisterAndRequestsFindThem)
{
    SRV::CSipRegistrar registrar;
    ASSERT_TRUE(registrar.Listen(QHostAddress::LocalHost, 0));
    // Only 1001 and 1002 are accepted as the company's numbers.
    registrar.SetNumberCheck([](const QString& number) { return number == u"1001" || number == u"1002"; });
    const quint16 sip = registrar.Port();
    SUdpPhone a, b;

    // A number the company does not have is not registered.
    a.Send(Register("1999", a.Port()), sip);
    EXPECT_TRUE(a.Next().startsWith("SIP/2.0 404 Not Found\r\n"));

    a.Send(Register("1001", a.Port()), sip);
    // The 200 echoes the request's Via, From, Call-ID, CSeq and Contact. It adds the registrar's
    // tag to To and an Expires equal to the contact's 600.
    EXPECT_EQ(a.Next(), QStringLiteral("SIP/2.0 200 OK\r\n"
                                       "Via: SIP/2.0/UDP 127.0.0.1:%1;branch=z9hG4bKreg1001;rport\r\n"
                                       "To: <sip:1001@127.0.0.1>;tag=orbreg\r\n"
                                       "From: <sip:1001@127.0.0.1>;tag=f1001\r\n"
                                       "Call-ID: reg-1001\r\n"
                                       "CSeq: 1 REGISTER\r\n"
                                       "Contact: <sip:1001-c@127.0.0.1:%1>;expires=600\r\n"
                                       "Expires: 600\r\n"
                                       "Content-Length: 0\r\n\r\n")
                            .arg(a.Port())
                            .toUtf8());
    b.Send(Register("1002", b.Port()), sip);
    ASSERT_TRUE(b.Next().startsWith("SIP/2.0 200 OK\r\n"));
    EXPECT_EQ(registrar.Registered().size(), 2);

    // A calls 1002: the request reaches B at its contact, under the registrar's Via.
    const QByteArray invite = QStringLiteral("INVITE sip:1002@127.0.0.1:%2 SIP/2.0\r\n"
                                             "Via: SIP/2.0/UDP 127.0.0.1:%1;branch=z9hG4bKinv1;rport\r\n"
                                             "Max-Forwards: 70\r\n"
                                             "To: <sip:1002@127.0.0.1>\r\n"
                                             "From: <sip:1001@127.0.0.1>;tag=a1\r\n"
                                             "Call-ID: call-1\r\n"
                                             "CSeq: 1 INVITE\r\n"
                                             "Content-Length: 4\r\n\r\n"
                                             "v=0\n")
                                  .arg(a.Port())
                                  .arg(sip)
                                  .toUtf8();
    // The INVITE is addressed to the registrar's port. Content-Length 4 matches the four bytes of
    // "v=0\n".
    a.Send(invite, sip);
    const QByteArray atB = b.Next();
    const auto forwarded = SRV::SSipMessage::Parse(atB);
    ASSERT_TRUE(forwarded.has_value()) << atB.constData();
    // The request line is rewritten to the contact B registered, "1002-c" at B's port.
    EXPECT_EQ(forwarded->uri, QStringLiteral("sip:1002-c@127.0.0.1:%1").arg(b.Port()).toUtf8());
    // Max-Forwards drops from 70 to 69 on the hop.
    EXPECT_EQ(forwarded->Header("Max-Forwards"), QByteArray("69"));
    EXPECT_EQ(forwarded->body, QByteArray("v=0\n"));
    ASSERT_GE(forwarded->headers.size(), 2);
    // The registrar's own Via, with its port and a new branch, goes on top, and A's Via follows
    // unchanged.
    EXPECT_EQ(forwarded->headers.at(0).first, QByteArray("Via"));
    EXPECT_TRUE(forwarded->headers.at(0).second.startsWith(
        QStringLiteral("SIP/2.0/UDP 127.0.0.1:%1;branch=z9hG4bK").arg(sip).toUtf8()));
    EXPECT_EQ(forwarded->headers.at(1).second,
              QStringLiteral("SIP/2.0/UDP 127.0.0.1:%1;branch=z9hG4bKinv1;rport").arg(a.Port()).toUtf8());

    // B rings: the answer goes back to A without the registrar's Via.
    SRV::SSipMessage ringing;
    ringing.request = false;
    ringing.status = 180;
    ringing.reason = "Ringing";
    // The response copies the forwarded headers, Vias included, except Max-Forwards, so the
    // registrar can route it back.
    for (const auto& header : forwarded->headers)
        if (header.first != "Max-Forwards")
            ringing.headers.append(header);
    ringing.body.clear();
    b.Send(ringing.Serialize(), sip);
    const auto atA = SRV::SSipMessage::Parse(a.Next());
    ASSERT_TRUE(atA.has_value());
    EXPECT_EQ(atA->status, 180);
    // The registrar removes its own top Via, so A sees only its original one.
    EXPECT_EQ(atA->Header("Via"),
              QStringLiteral("SIP/2.0/UDP 127.0.0.1:%1;branch=z9hG4bKinv1;rport").arg(a.Port()).toUtf8());

    // Nobody at 1003; and after B signs off, nobody at 1002 either.
    QByteArray nobody = invite;
    // No phone has registered 1003.
    nobody.replace("INVITE sip:1002@", "INVITE sip:1003@");
    a.Send(nobody, sip);
    EXPECT_TRUE(a.Next().startsWith("SIP/2.0 404 Not Found\r\n"));
    // An expiry of 0 removes 1002's registration, and the same INVITE then gets a 404.
    b.Send(Register("1002", b.Port(), "0"), sip);
    ASSERT_TRUE(b.Next().startsWith("SIP/2.0 200 OK\r\n"));
    a.Send(invite, sip);
    EXPECT_TRUE(a.Next().startsWith("SIP/2.0 404 Not Found\r\n"));

    // Not SIP at all: nothing happens.
    a.Send("GET / HTTP/1.0\r\n\r\n", sip);
    // Neither the HTTP line nor 100 bytes of 'x' gets an answer, and the registration that follows
    // is answered normally.
    a.Send(QByteArray(100, 'x'), sip);
    a.Send(Register("1001", a.Port()), sip);
    EXPECT_TRUE(a.Next().startsWith("SIP/2.0 200 OK\r\n")) << "and the registrar still answers";
}

TEST(DevServerSip, ARegistrationProvesThePasswordOnce)
{
    SRV::CSipRegistrar registrar;
    ASSERT_TRUE(registrar.Listen(QHostAddress::LocalHost, 0));
    // With a password source, registration needs a digest answer; 1001's password is "sip-arvid".
    registrar.SetPasswordSource([](const QString& number) {
        return number == u"1001" ? QStringLiteral("sip-arvid") : QStringLiteral("other");
    });
    const quint16 sip = registrar.Port();
    SUdpPhone a;

    a.Send(Register("1001", a.Port()), sip);
    // The first REGISTER carries no Authorization, so the answer is a 401 with a lowercase hex
    // nonce in realm "orbelin".
    const QByteArray challenge = a.Next();
    ASSERT_TRUE(challenge.startsWith("SIP/2.0 401 Unauthorized\r\n")) << challenge.constData();
    static const QRegularExpression nonceOf(QStringLiteral("WWW-Authenticate: Digest realm=\"orbelin\", "
                                                           "nonce=\"([0-9a-f]+)\", algorithm=MD5\r\n"));
    const QString nonce = nonceOf.match(QString::fromUtf8(challenge)).captured(1);
    ASSERT_FALSE(nonce.isEmpty()) << challenge.constData();
    EXPECT_TRUE(registrar.Registered().isEmpty());

    // The digest of RFC 2617 without qop: MD5(HA1:nonce:HA2).
    const auto md5 = [](const QByteArray& text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    };
    const auto answer = [&](const QString& password, const QString& withNonce) {
        const QByteArray ha1 = md5("1001:orbelin:" + password.toUtf8());
        const QByteArray ha2 = md5("REGISTER:sip:127.0.0.1");
        const QByteArray response = md5(ha1 + ':' + withNonce.toUtf8() + ':' + ha2);
        QByteArray request = Register("1001", a.Port());
        request.replace(
            "CSeq: 1 REGISTER\r\n",
            "CSeq: 2 REGISTER\r\nAuthorization: Digest username=\"1001\", realm=\"orbelin\", nonce=\"" +
                withNonce.toUtf8() + "\", uri=\"sip:127.0.0.1\", response=\"" + response +
                "\", algorithm=MD5\r\n");
        return request;
    };
    // A wrong password gets 403 Forbidden, and nothing is registered.
    a.Send(answer(QStringLiteral("guess"), nonce), sip);
    EXPECT_TRUE(a.Next().startsWith("SIP/2.0 403 Forbidden\r\n"));
    EXPECT_TRUE(registrar.Registered().isEmpty());
    // That challenge is closed: the right password on it is asked again.
    a.Send(answer(QStringLiteral("sip-arvid"), nonce), sip);
    // The failed attempt used up the nonce, so the right password on it gets a new 401 carrying a
    // different nonce.
    const QByteArray again = a.Next();
    ASSERT_TRUE(again.startsWith("SIP/2.0 401 Unauthorized\r\n"));
    const QString fresh = nonceOf.match(QString::fromUtf8(again)).captured(1);
    ASSERT_NE(fresh, nonce);
    // The right password with the fresh nonce registers 1001, and only 1001.
    a.Send(answer(QStringLiteral("sip-arvid"), fresh), sip);
    EXPECT_TRUE(a.Next().startsWith("SIP/2.0 200 OK\r\n"));
    EXPECT_EQ(registrar.Registered(), QStringList{QStringLiteral("1001")});
}
