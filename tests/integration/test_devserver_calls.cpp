// Call signalling through the reference server: a key per call, the signals carried
// between the call's two people only, refused calls ended at once, limits, and keys
// forgotten after the call or its time.
#include "DevServerHarness.h"

#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using devtest::CTestClient;
using devtest::OneLine;
using devtest::SignIn;
using devtest::SServer;

namespace {

QString KeyOf(const QString& message)
{
    static const QRegularExpression key(QStringLiteral("\\bSIPKEY=\"([^\"]*)\""));
    return key.match(message).captured(1);
}

// The ALARM part of a message, the key replaced by @KEY@.
QString Alarm(QString message, const QString& key)
{
    message = OneLine(message);
    if (!key.isEmpty())
        message.replace(key, QStringLiteral("@KEY@"));
    static const QRegularExpression alarm(QStringLiteral("<ALARM>(.*)</ALARM>"));
    return alarm.match(message).captured(1);
}

struct SCallServer
{
    SServer server;
    CTestClient arvid, brana, corin;

    explicit SCallServer(SRV::SServerConfig config = devtest::TestConfig())
    {
        EXPECT_TRUE(server.Start(devtest::SampleCompany(), config));
        EXPECT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
        EXPECT_TRUE(SignIn(brana, server->Port(), QStringLiteral("brana")));
        EXPECT_TRUE(SignIn(corin, server->Port(), QStringLiteral("corin")));
    }
    // Arvid calls Brana; the call's key.
    QString Call(bool video = false)
    {
        arvid.Send(arvid.work.MakeSip(QStringLiteral("U002"), video));
        return KeyOf(arvid.WaitFor(QStringLiteral("<SIPRES ")));
    }
};

} // namespace

TEST(DevServerCalls, TheCallIsKeyedAndCarriedBetweenItsTwoPeople)
{
    SCallServer s;
    const QString key = s.Call(true);
    ASSERT_FALSE(key.isEmpty());
    const QString offer = s.brana.WaitFor(QStringLiteral("<SIP "));
    EXPECT_EQ(
        Alarm(offer, key),
        QStringLiteral("<SIP SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\" VIDEO=\"1\"/>"));

    s.brana.Send(s.brana.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_EQ(Alarm(s.arvid.WaitFor(QStringLiteral("<SIPRESULT ")), key),
              QStringLiteral(
                  "<SIPRESULT SIPKEY=\"@KEY@\" RESULT=\"1\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    s.brana.Send(s.brana.work.MakeSipAnswer(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_EQ(Alarm(s.arvid.WaitFor(QStringLiteral("<SIPANSWER ")), key),
              QStringLiteral("<SIPANSWER SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));

    // A third person who knows the key and both names is not a party to it.
    s.corin.Send(s.corin.work.MakeSipHangup(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPHANGUP")));
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("SIPHANGUP")));
    // Nor are the right people with the call named the other way round.
    s.arvid.Send(s.arvid.work.MakeSipHangup(key, QStringLiteral("U002"), QStringLiteral("U001")));
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("SIPHANGUP")));

    s.arvid.Send(s.arvid.work.MakeSipHangup(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_EQ(Alarm(s.brana.WaitFor(QStringLiteral("<SIPHANGUP ")), key),
              QStringLiteral("<SIPHANGUP SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    // The call is over and its key forgotten.
    s.brana.Send(s.brana.work.MakeSipClose(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPCLOSE")));
}

TEST(DevServerCalls, WhatOnlyTheCalleeMaySayAndClosingBeforeTheAnswer)
{
    SCallServer s;
    const QString key = s.Call();
    s.brana.WaitFor(QStringLiteral("<SIP "));
    // The caller cannot answer his own call.
    s.arvid.Send(s.arvid.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002")));
    s.arvid.Send(s.arvid.work.MakeSipAnswer(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("SIPRESULT")));
    EXPECT_TRUE(s.brana.NothingLike(QStringLiteral("SIPANSWER")));

    // The caller gives up: the callee hears it, and the call is gone.
    s.arvid.Send(s.arvid.work.MakeSipClose(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_EQ(Alarm(s.brana.WaitFor(QStringLiteral("<SIPCLOSE ")), key),
              QStringLiteral("<SIPCLOSE SIPKEY=\"@KEY@\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    s.brana.Send(s.brana.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPRESULT")));
}

TEST(DevServerCalls, ACallTurnedDownEndsAndItsKeyIsForgotten)
{
    SCallServer s;
    const QString key = s.Call();
    s.brana.WaitFor(QStringLiteral("<SIP "));
    s.brana.Send(
        s.brana.work.MakeSipResult(key, QStringLiteral("U001"), QStringLiteral("U002"), QStringLiteral("0")));
    EXPECT_EQ(Alarm(s.arvid.WaitFor(QStringLiteral("<SIPRESULT ")), key),
              QStringLiteral(
                  "<SIPRESULT SIPKEY=\"@KEY@\" RESULT=\"0\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U002\"/>"));
    s.brana.Send(s.brana.work.MakeSipClose(key, QStringLiteral("U001"), QStringLiteral("U002")));
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("SIPCLOSE")));
}

TEST(DevServerCalls, CallsThatCannotBePutThroughEndAtOnce)
{
    SRV::SServerConfig config = devtest::TestConfig();
    config.maxCallsPerUser = 1;
    SCallServer s(config);

    // To someone who is not signed in.
    s.arvid.Send(s.arvid.work.MakeSip(QStringLiteral("U010"), false));
    const QString away = KeyOf(s.arvid.WaitFor(QStringLiteral("<SIPRES ")));
    EXPECT_EQ(Alarm(s.arvid.WaitFor(QStringLiteral("<SIPRESULT ")), away),
              QStringLiteral(
                  "<SIPRESULT SIPKEY=\"@KEY@\" RESULT=\"0\" FROM_USERKEY=\"U001\" TO_USERKEY=\"U010\"/>"));

    // One open call each: Arvid's second call, and a call to Brana who is in one.
    const QString first = s.Call();
    s.brana.WaitFor(QStringLiteral("<SIP "));
    s.arvid.Send(s.arvid.work.MakeSip(QStringLiteral("U003"), false));
    const QString second = KeyOf(s.arvid.WaitFor(QStringLiteral("<SIPRES ")));
    EXPECT_NE(second, first);
    EXPECT_TRUE(s.arvid.WaitFor(QStringLiteral("<SIPRESULT ")).contains(QStringLiteral("RESULT=\"0\"")));
    EXPECT_TRUE(s.corin.NothingLike(QStringLiteral("<SIP ")));
    s.corin.Send(s.corin.work.MakeSip(QStringLiteral("U002"), false));
    KeyOf(s.corin.WaitFor(QStringLiteral("<SIPRES ")));
    EXPECT_TRUE(s.corin.WaitFor(QStringLiteral("<SIPRESULT ")).contains(QStringLiteral("RESULT=\"0\"")));

    // Not a call: to oneself, to nobody, in someone else's name.
    s.arvid.Send(s.arvid.work.MakeSip(QStringLiteral("U001"), false));
    s.arvid.Send(s.arvid.work.MakeSip(QStringLiteral("U999"), false));
    EXPECT_TRUE(s.arvid.NothingLike(QStringLiteral("<SIPRES ")));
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
    EXPECT_EQ(client.data.m_session.strMySip, QStringLiteral("1002"));
    EXPECT_EQ(client.data.m_session.strMySipPass, QStringLiteral("sip-brana"));
    EXPECT_TRUE(client.data.m_session.bVoiceTalk);
}
