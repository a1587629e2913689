// Guest chat on the reference server, spoken by hand: the waiting list and its bounds,
// who may see it and take from it, and what a visitor's connection may do.
#include "DevServerHarness.h"

#include "support/EventWait.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// Returns the value of the first attribute called `name` anywhere in `xml`, or an empty string
// when there is none, so an absent attribute and an empty one look the same. The leading word
// boundary keeps KEY from matching inside ROOMKEY or GUESTKEY, because no boundary lies between
// two letters.
QString AttrOf(const QString& xml, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return re.match(xml).captured(1);
}

// Collects, in document order, the value of attribute `name` from every `element` tag that carries
// it. The space required after the element name keeps `<ROOM ` from matching `<ROOMONE`. `[^>]*`
// cannot cross a `>`, so each value comes from the tag it was found in. Example: `<GUESTITEM
// KEY="G1" NAME="A"/><GUESTITEM KEY="G2"/>` gives {"G1", "G2"} for KEY and {"A"} for NAME.
QStringList AllAttrs(const QString& xml, const QString& element, const QString& name)
{
    QStringList out;
    const QRegularExpression re(QStringLiteral("<%1 [^>]*\\b%2=\"([^\"]*)\"").arg(element, name));
    for (auto it = re.globalMatch(xml); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

class DevServerGuests : public ::testing::Test
{
protected:
    // Every test calls this first. An ASSERT failing here returns only from Start: the test is
    // marked failed, but its body still runs.
    void Start(SRV::SServerConfig config = TestConfig())
    {
        ASSERT_TRUE(server.Start(SampleCompany(), config));
        // Two colleagues sign in, each with the fixed prefix followed by their own id as the
        // password. The tests expect staff[0] to be U001 and staff[1] to be U002.
        for (int i = 0; i < 2; ++i) {
            const QString id = QString::fromLatin1(i == 0 ? "arvid" : "brana");
            ASSERT_TRUE(staff[i].Connect(server->Port()));
            ASSERT_TRUE(staff[i].Login(id, QStringLiteral("orbelin") + id));
        }
    }
    // A visitor's connection that asked to wait; returns the answer's KEY (empty: refused,
    // "-": no answer). A taken key becomes the client's own, so its requests carry it.
    QString Visit(CTestClient& visitor, const QString& name)
    {
        // "-" keeps "no connection or no answer" apart from a refusal, which arrives as an answer
        // with an empty KEY.
        if (!visitor.Connect(server->Port()))
            return QStringLiteral("-");
        visitor.Send(visitor.work.MakeGuestAdd(name));
        const QString answer = visitor.WaitFor(QStringLiteral("<GUESTADDRESULT"));
        if (answer.isEmpty())
            return QStringLiteral("-");
        const QString key = AttrOf(answer, QStringLiteral("KEY"));
        visitor.data.m_session.myInfo.KEY = key;
        return key;
    }
    // Returns the first waiting-list answer, or an empty string when none arrives within WaitFor's
    // bound.
    QString List(CTestClient& who)
    {
        who.Send(who.work.MakeGuestList());
        return who.WaitFor(QStringLiteral("<GUESTLISTRESULT"));
    }
    // staff[0] takes the visitor; returns the room key (empty when refused).
    QString Take(CTestClient& who, const QString& guestKey)
    {
        // The taker's own answer is GUESTROOMRESULTA; the visitor is told separately with
        // GUESTROOMRESULTG.
        who.Send(who.work.MakeGuestRoom(guestKey));
        const QString answer = who.WaitFor(QStringLiteral("<GUESTROOMRESULTA"));
        // Only RESULT="Y" yields the room key. A "N" and no answer at all both come back empty, so
        // callers cannot tell a refusal from silence.
        return AttrOf(answer, QStringLiteral("RESULT")) == u"Y" ? AttrOf(answer, QStringLiteral("ROOMKEY"))
                                                                : QString();
    }

    // Harness for the server under test; the tests reach its messenger through operator->.
    SServer server;
    // Filled by Start. Index 0 is the colleague who takes visitors in most tests.
    CTestClient staff[2];
};

} // namespace

TEST_F(DevServerGuests, VisitorsWaitInOrderUnderFreshKeysWithTheirNamesAsTyped)
{
    Start();
    CTestClient pat, bo;
    // The name holds a bar and all three of XML's special characters, to show the list escapes
    // them and keeps the name whole.
    const QString patKey = Visit(pat, QStringLiteral("A|b <c> & d"));
    const QString boKey = Visit(bo, QStringLiteral("Bo"));
    for (const QString& key : {patKey, boKey}) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^G[0-9A-F]{16}$")).match(key).hasMatch())
            << key.toStdString();
        EXPECT_FALSE(key.contains(u'L'));
    }
    // Two visitors must never share a key, since a taken key becomes the visitor's user key in his
    // room.
    EXPECT_NE(patKey, boKey);
    const QString list = List(staff[0]);
    EXPECT_EQ(AllAttrs(list, QStringLiteral("GUESTITEM"), QStringLiteral("KEY")),
              (QStringList{patKey, boKey}));
    // Escaped on the wire, whole: the client reads the name back exactly.
    EXPECT_TRUE(list.contains(QStringLiteral("NAME=\"A|b &lt;c&gt; &amp; d\""))) << list.toStdString();
    // The server's own queue must agree with what colleagues are sent, in the same arrival order.
    EXPECT_EQ(server->Messenger().WaitingGuests(), (QStringList{patKey, boKey}));
}

TEST_F(DevServerGuests, TheServerDecidesWhatANameIs)
{
    Start();
    // Worked example for the last case: 49 'z' plus one four-byte UTF-8 character, which is two
    // UTF-16 units, makes 51 units. The 50-unit cut would fall between the two halves of the pair,
    // so the whole pair goes and 49 'z' remain.
    const struct
    {
        const char* name;
        QString typed;
        QString listed; // empty: refused
    } cases[] = {
        {"empty", QString(), QString()},
        {"blanks only", QStringLiteral(" \t "), QString()},
        {"line breaks only", QStringLiteral("\r\n"), QString()},
        {"blanks around", QStringLiteral("  Pat  "), QStringLiteral("Pat")},
        {"a line break inside", QStringLiteral("Pat\nKim"), QStringLiteral("Pat Kim")},
        {"fifty characters stay", QString(50, u'x'), QString(50, u'x')},
        {"longer ones are cut", QString(60, u'y'), QString(50, u'y')},
        {"a character pair is not split at the cut",
         QString(49, u'z') + QString::fromUtf8("\xF0\x9F\x98\x80"), QString(49, u'z')},
    };
    // Each case gets a fresh visitor connection. Visitors from earlier cases may still be listed,
    // so the check below finds this visitor by his key instead of assuming he is the only one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestClient visitor;
        // Opened per case, so the "name is empty" line it finds belongs to this case's request.
        ServerLog log;
        const QString key = Visit(visitor, c.typed);
        // Every case must get an answer. A refused name shows as an empty key, not as "-".
        ASSERT_NE(key, QStringLiteral("-"));
        if (c.listed.isEmpty()) {
            EXPECT_TRUE(key.isEmpty());
            EXPECT_FALSE(log.Matching(QStringLiteral("the name is empty")).isEmpty());
            continue;
        }
        ASSERT_FALSE(key.isEmpty());
        const QString list = List(staff[0]);
        // Keys and names are read from the same GUESTITEM tags, so the key's position picks out
        // the name listed beside it.
        const qsizetype at = AllAttrs(list, QStringLiteral("GUESTITEM"), QStringLiteral("KEY")).indexOf(key);
        ASSERT_GE(at, 0);
        EXPECT_EQ(AllAttrs(list, QStringLiteral("GUESTITEM"), QStringLiteral("NAME")).at(at), c.listed);
    }
}

TEST_F(DevServerGuests, TheListIsForSignedInColleaguesOnly)
{
    Start();
    CTestClient pat, stranger;
    const QString patKey = Visit(pat, QStringLiteral("Pat"));
    ASSERT_FALSE(patKey.isEmpty());
    ServerLog log;

    // A connection that never signed in.
    ASSERT_TRUE(stranger.Connect(server->Port()));
    // Both requests go out on one connection. The test waits for the later refusal and then counts
    // the earlier one, which works when a connection's frames are handled in order.
    stranger.Send(stranger.work.MakeGuestList());
    stranger.Send(stranger.work.MakeGuestRoom(patKey));
    ASSERT_TRUE(
        WaitUntil([&] { return log.Matching(QStringLiteral("GUEST/GUESTROOM refused")).size() == 1; }));
    EXPECT_EQ(log.Matching(QStringLiteral("GUEST/GUESTLIST refused: not signed in")).size(), 1);
    // Refusals send nothing back; a connection that never signed in learns of them only through
    // silence.
    EXPECT_TRUE(stranger.Unread().isEmpty());

    // The visitor himself.
    pat.Send(pat.work.MakeGuestList());
    pat.Send(pat.work.MakeGuestRoom(patKey));
    EXPECT_TRUE(pat.NothingLike(QStringLiteral("GUESTLISTRESULT")));
    EXPECT_TRUE(pat.NothingLike(QStringLiteral("GUESTROOMRESULT")));
    // Both of the visitor's own requests are refused with the same reason.
    EXPECT_EQ(log.Matching(QStringLiteral("refused: not for a visitor")).size(), 2);
    // Refusing his requests does not take him off the waiting list.
    EXPECT_EQ(server->Messenger().WaitingGuests(), QStringList{patKey});
}

TEST_F(DevServerGuests, TakingMakesARoomOfTheTwoAndTheSecondTakerGetsNo)
{
    Start();
    CTestClient pat;
    const QString patKey = Visit(pat, QStringLiteral("Pat"));
    // The first colleague takes the visitor straight from the list.
    staff[0].Send(staff[0].work.MakeGuestRoom(patKey));
    const QString taken = staff[0].WaitFor(QStringLiteral("<GUESTROOMRESULTA"));
    const QString room = AttrOf(taken, QStringLiteral("ROOMKEY"));
    ASSERT_FALSE(room.isEmpty());
    EXPECT_EQ(AttrOf(taken, QStringLiteral("RESULT")), QStringLiteral("Y"));
    EXPECT_EQ(AttrOf(taken, QStringLiteral("GUESTKEY")), patKey);
    EXPECT_EQ(AttrOf(taken, QStringLiteral("GUESTNAME")), QStringLiteral("Pat"));
    // The visitor's notice names the same room plus the taker's user key and display name, so his
    // client knows whom he is talking to.
    const QString opened = pat.WaitFor(QStringLiteral("<GUESTROOMRESULTG"));
    EXPECT_EQ(AttrOf(opened, QStringLiteral("ROOMKEY")), room);
    EXPECT_EQ(AttrOf(opened, QStringLiteral("USERKEY")), QStringLiteral("U001"));
    EXPECT_EQ(AttrOf(opened, QStringLiteral("USERNAME")), QStringLiteral("Arvid Kesselring"));
    // Taking removes him from the server's queue and from the list the other colleague now gets.
    EXPECT_TRUE(server->Messenger().WaitingGuests().isEmpty());
    EXPECT_TRUE(AllAttrs(List(staff[1]), QStringLiteral("GUESTITEM"), QStringLiteral("KEY")).isEmpty());

    // Too late: the visitor is no longer waiting.
    staff[1].Send(staff[1].work.MakeGuestRoom(patKey));
    const QString late = staff[1].WaitFor(QStringLiteral("<GUESTROOMRESULTA"));
    // A late taker gets "N" with no room key, but GUESTKEY still echoes the key he asked for, so
    // he can tell which request failed.
    EXPECT_EQ(AttrOf(late, QStringLiteral("RESULT")), QStringLiteral("N"));
    EXPECT_EQ(AttrOf(late, QStringLiteral("ROOMKEY")), QString());
    EXPECT_EQ(AttrOf(late, QStringLiteral("GUESTKEY")), patKey);
    // The same taker again gets no second room either, and the visitor no second answer.
    EXPECT_TRUE(Take(staff[0], patKey).isEmpty());
    EXPECT_TRUE(pat.NothingLike(QStringLiteral("GUESTROOMRESULTG")));
    // Nor does a key nobody has.
    EXPECT_TRUE(Take(staff[1], QStringLiteral("G0000000000000000")).isEmpty());

    // The room: the colleague and the visitor, marked as a guest room.
    staff[0].Send(staff[0].work.MakeRoomOne(room));
    const QString members = staff[0].WaitFor(QStringLiteral("<ROOMONE"));
    EXPECT_EQ(AttrOf(members, QStringLiteral("GUESTCHAT")), QStringLiteral("1"));
    // Members come colleague first, then visitor. USERTYPE lists run parallel to WHO, so position
    // 1 marks the visitor as GUEST.
    EXPECT_EQ(AllAttrs(members, QStringLiteral("ROOM"), QStringLiteral("WHO")),
              (QStringList{"U001", patKey}));
    EXPECT_EQ(AllAttrs(members, QStringLiteral("ROOM"), QStringLiteral("USERTYPE")),
              (QStringList{"USER", "GUEST"}));
    staff[0].Send(staff[0].work.MakeRoomList(QString(), QString(), QString()));
    const QString rooms = staff[0].WaitFor(QStringLiteral("<ROOMLIST"));
    EXPECT_TRUE(rooms.contains(QStringLiteral("GUESTCHAT=\"1\""))) << rooms.toStdString();
    // This server has only the guest room, so the first NAME in the room list is that room's name,
    // which is the visitor's name.
    EXPECT_EQ(AttrOf(rooms, QStringLiteral("NAME")), QStringLiteral("Pat"));
}

TEST_F(DevServerGuests, VisitorChatsInHisRoomAndSeesNothingElse)
{
    Start();
    CTestClient pat;
    const QString patKey = Visit(pat, QStringLiteral("Pat"));
    const QString room = Take(staff[0], patKey);
    ASSERT_FALSE(room.isEmpty());
    ASSERT_FALSE(pat.WaitFor(QStringLiteral("<GUESTROOMRESULTG")).isEmpty());

    // His directory: the colleague of his room, by name, and nobody else.
    pat.Send(pat.work.MakeUserList(QString()));
    // With an empty filter, the visitor's user list holds only the colleague in his room.
    const QString directory = pat.WaitFor(QStringLiteral("<USERLIST"));
    EXPECT_EQ(AllAttrs(directory, QStringLiteral("ITEM"), QStringLiteral("KEY")), QStringList{"U001"});
    EXPECT_EQ(AllAttrs(directory, QStringLiteral("ITEM"), QStringLiteral("NAME")),
              QStringList{"Arvid Kesselring"});
    EXPECT_FALSE(directory.contains(QStringLiteral("<DIR"))) << directory.toStdString();
    EXPECT_FALSE(directory.contains(QStringLiteral("orbelin.test"))) << directory.toStdString();
    EXPECT_FALSE(directory.contains(QStringLiteral("555"))) << directory.toStdString();
    EXPECT_EQ(AttrOf(directory, QStringLiteral("CUR")), AttrOf(directory, QStringLiteral("TOTAL")));

    pat.Send(pat.work.MakeMsg(room, QStringLiteral("Hello?")));
    const QString toStaff = staff[0].WaitFor(QStringLiteral("<MSG"));
    // Messages from the visitor carry his guest key as the sender's user key.
    EXPECT_EQ(AttrOf(toStaff, QStringLiteral("USERKEY")), patKey);
    EXPECT_EQ(OpText(toStaff), QStringLiteral("Hello?"));
    staff[0].Send(staff[0].work.MakeMsg(room, QStringLiteral("Hi Pat")));
    // Waits on the text itself, as the visitor also received his own earlier message.
    const QString toPat = pat.WaitFor(QStringLiteral("Hi Pat"));
    EXPECT_EQ(AttrOf(toPat, QStringLiteral("USERKEY")), QStringLiteral("U001"));
    // Typing shows the visitor's name.
    pat.Send(pat.work.MakeTyping(room, true));
    EXPECT_EQ(AttrOf(staff[0].WaitFor(QStringLiteral("<TYPING")), QStringLiteral("USERNAME")),
              QStringLiteral("Pat"));

    // Nothing beyond his room.
    ServerLog log;
    // A second room between the first colleague and U002, without the visitor in it.
    const QString otherRoom = NewRoom(staff[0], QStringLiteral("U002"), 1);
    ASSERT_FALSE(otherRoom.isEmpty());
    const QString requests[] = {
        pat.work.MakeRoomOne(otherRoom),
        pat.work.MakeMsg(otherRoom, QStringLiteral("let me in")),
        pat.work.MakeRoomCreate(QString(), QStringLiteral("U002"), 1),
        pat.work.MakeRoomList(QString(), QString(), QString()),
        pat.work.MakeLogin(QStringLiteral("arvid"), QStringLiteral("orbelinarvid"), QStringLiteral("h"), {},
                           {}),
        pat.work.MakeGuestAdd(QStringLiteral("Pat again")),
        pat.work.MakeStatus(1),
        pat.work.MakeNewMemoReq(QString()),
    };
    for (const QString& request : requests)
        pat.Send(request);
    EXPECT_TRUE(pat.NothingLike(QStringLiteral("<ROOMONE")));
    for (const char* needle : {"<ROOMCREATE", "<ROOMLIST", "<LOGIN", "<GUESTADDRESULT", "let me in"})
        EXPECT_TRUE(pat.NothingLike(QString::fromLatin1(needle))) << needle;
    // Of the eight requests, two name the other room and are refused for membership. The other six
    // are refused as not for a visitor: 2 + 6 = 8, one refusal each.
    EXPECT_EQ(log.Matching(QStringLiteral("not a member of room")).size(), 2);
    EXPECT_EQ(log.Matching(QStringLiteral("not for a visitor")).size(), 6);
    // staff[1] is U002, a member of the other room; the visitor's message never reaches him.
    EXPECT_TRUE(staff[1].NothingLike(QStringLiteral("let me in")));

    // No presence of colleagues reaches him.
    CTestClient corin;
    // A third colleague signing in is a presence change that must not reach the visitor.
    ASSERT_TRUE(SignIn(corin, server->Port(), QStringLiteral("corin")));
    staff[0].Send(staff[0].work.MakeStatus(3));
    // Waiting until a colleague has received the status change ensures it has gone out before the
    // visitor's silence is checked.
    ASSERT_FALSE(staff[1].WaitFor(QStringLiteral("<STATUS")).isEmpty());
    EXPECT_TRUE(pat.NothingLike(QStringLiteral("LOGONOFF")));
    EXPECT_TRUE(pat.NothingLike(QStringLiteral("<STATUS")));
    EXPECT_TRUE(pat.NothingLike(QStringLiteral("U003")));
}

TEST_F(DevServerGuests, GoneVisitorsLeaveTheListAndTheirRooms)
{
    Start();
    // Held by pointer so each connection can be closed mid-test with reset().
    auto waiting = std::make_unique<CTestClient>();
    auto talking = std::make_unique<CTestClient>();
    const QString waitingKey = Visit(*waiting, QStringLiteral("Wes"));
    const QString talkingKey = Visit(*talking, QStringLiteral("Tao"));
    const QString room = Take(staff[0], talkingKey);
    ASSERT_FALSE(room.isEmpty());
    EXPECT_EQ(server->Messenger().WaitingGuests(), QStringList{waitingKey});

    // Destroying the client closes the waiting visitor's connection; the server must then drop him
    // from the queue on its own.
    waiting.reset();
    ASSERT_TRUE(WaitUntil([&] { return server->Messenger().WaitingGuests().isEmpty(); }));
    EXPECT_TRUE(AllAttrs(List(staff[0]), QStringLiteral("GUESTITEM"), QStringLiteral("KEY")).isEmpty());

    talking.reset();
    // When a visitor in a room goes, the colleague is told with ROOMOUT, and only the colleague
    // stays a member.
    const QString out = staff[0].WaitFor(QStringLiteral("<ROOMOUT"));
    EXPECT_EQ(AttrOf(out, QStringLiteral("ROOMKEY")), room);
    EXPECT_EQ(AttrOf(out, QStringLiteral("USERKEY")), talkingKey);
    EXPECT_EQ(server->Messenger().Store().Members(room), QStringList{QStringLiteral("U001")});
    // Once gone, a visitor can no longer be taken, even though his key was once valid.
    EXPECT_TRUE(Take(staff[0], waitingKey).isEmpty());
}

TEST_F(DevServerGuests, WaitingListIsBoundedInSizeAndTime)
{
    SRV::SServerConfig config = TestConfig();
    config.maxWaitingGuests = 2;
    // A visitor who is not taken within 500 ms is closed, and at most two may wait at once.
    config.guestWaitMs = 500;
    Start(config);
    ServerLog log;
    // Taken at once: he waits no more, and his time does not run out.
    CTestClient a;
    ASSERT_FALSE(Visit(a, QStringLiteral("A")).isEmpty());
    // Taking him at once frees his place on the list before b, c and d come.
    const QString room = Take(staff[0], a.data.m_session.OwnKey());
    ASSERT_FALSE(room.isEmpty());

    CTestClient b, c, d;
    ASSERT_FALSE(Visit(b, QStringLiteral("B")).isEmpty());
    ASSERT_FALSE(Visit(c, QStringLiteral("C")).isEmpty());
    // b and c fill both places, so d is refused with an empty key. The visitor already taken does
    // not count.
    EXPECT_TRUE(Visit(d, QStringLiteral("D")).isEmpty());
    EXPECT_FALSE(log.Matching(QStringLiteral("2 visitors are waiting already")).isEmpty());
    EXPECT_EQ(server->Messenger().WaitingGuests().size(), 2);

    // The others are closed when their time is up, and leave the list.
    ASSERT_TRUE(WaitUntil([&] { return b.IsClosed() && c.IsClosed(); }));
    EXPECT_TRUE(server->Messenger().WaitingGuests().isEmpty());
    // One timeout line for each of the two visitors left waiting. The taken visitor is not timed
    // out.
    EXPECT_EQ(log.Matching(QStringLiteral("visitor not taken within 500 ms")).size(), 2);
    EXPECT_FALSE(a.IsClosed());
    // The taken visitor's room still works after the others' time ran out.
    a.Send(a.work.MakeMsg(room, QStringLiteral("still here")));
    EXPECT_FALSE(staff[0].WaitFor(QStringLiteral("still here")).isEmpty());
    // There is room on the list again.
    CTestClient e;
    // With b and c gone, the list has space again and a new visitor is accepted.
    EXPECT_FALSE(Visit(e, QStringLiteral("E")).isEmpty());
}

TEST_F(DevServerGuests, SignedInColleagueIsNoVisitor)
{
    Start();
    ServerLog log;
    // A signed-in colleague asking to wait as a visitor gets no answer and is never listed.
    staff[0].Send(staff[0].work.MakeGuestAdd(QStringLiteral("Arvid")));
    EXPECT_TRUE(staff[0].NothingLike(QStringLiteral("GUESTADDRESULT")));
    EXPECT_EQ(log.Matching(QStringLiteral("a signed-in connection is no visitor")).size(), 1);
    EXPECT_TRUE(server->Messenger().WaitingGuests().isEmpty());
}
