// Rooms, messages, read marks, history pages, favorites and folders on the reference
// server, and what of it survives a restart.
#include "DevServerHarness.h"

#include "support/EventWait.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// Returns the value of the first attribute called `name` anywhere in `xml`, from any element, or
// an empty string when there is none. The leading `\b` keeps a short name from matching the tail
// of a longer one: for `<A ROOMKEY="R1" KEY="x"/>`, asking for KEY gives "x", not "R1". `name`
// goes into the pattern as it is, so it is read as regular-expression text.
QString AttrOf(const QString& xml, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return re.match(xml).captured(1);
}

// Collects the value of `name` from each `<element ` start tag, in document order. The space after
// the element name means "ROOM" matches `<ROOM ...>` rows but not the `<ROOMLIST` wrapper. `[^>]*`
// keeps each match inside one tag.
QStringList AllAttrs(const QString& xml, const QString& element, const QString& name)
{
    QStringList out;
    const QRegularExpression re(QStringLiteral("<%1 [^>]*\\b%2=\"([^\"]*)\"").arg(element, name));
    for (auto it = re.globalMatch(xml); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

// Three signed-in people of the sample company.
class DevServerChat : public ::testing::Test
{
protected:
    // Any failed ASSERT here stops the test before its body runs. The tests expect arvid, brana
    // and corin to hold the keys U001, U002 and U003 in that order. The password is "orbelin"
    // followed by the login id.
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        const char* const ids[] = {"arvid", "brana", "corin"};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(c[i].Connect(server->Port()));
            ASSERT_TRUE(c[i].Login(QString::fromLatin1(ids[i]),
                                   QStringLiteral("orbelin") + QString::fromLatin1(ids[i])));
        }
    }

    // Members are joined with '|' and `count` is how many there are, not counting the creator. The
    // fixed tag must come back unchanged in the answer. The checks are EXPECTs, so a failed create
    // still returns, giving an empty key. Callers that need the room then assert that the key is
    // not empty.
    QString CreateRoom(CTestClient& who, const QString& members, int count)
    {
        who.Send(who.work.MakeRoomCreate(QStringLiteral("tag-1"), members, count));
        const QString answer = who.WaitFor(QStringLiteral("<ROOMCREATE"));
        EXPECT_EQ(AttrOf(answer, QStringLiteral("RESULT")), QStringLiteral("1"));
        EXPECT_EQ(AttrOf(answer, QStringLiteral("TAG")), QStringLiteral("tag-1"));
        return AttrOf(answer, QStringLiteral("ROOMKEY"));
    }

    // Started once per test in SetUp, and `c` connects to its port.
    SServer server;
    // Indexed in the same order as the login ids, so c[0] is U001.
    CTestClient c[3];
};

} // namespace

TEST_F(DevServerChat, MessageReachesEveryMemberNumberedInOrder)
{
    // The creator is a member as well, so this room has three members and every one of them should
    // get each message.
    const QString room = CreateRoom(c[0], QStringLiteral("U002|U003"), 2);
    ASSERT_FALSE(room.isEmpty());

    c[0].Send(c[0].work.MakeMsg(room, QStringLiteral("first")));
    c[0].Send(c[0].work.MakeMsg(room, QStringLiteral("second")));
    // Every member gets both lines, including the sender, with numbers 1 and 2 in the order they
    // were sent.
    for (CTestClient& member : c) {
        for (const char* expected : {"1", "2"}) {
            const QString msg = member.WaitFor(QStringLiteral("<MSG"));
            EXPECT_EQ(AttrOf(msg, QStringLiteral("ROOMKEY")), room);
            EXPECT_EQ(AttrOf(msg, QStringLiteral("USERKEY")), QStringLiteral("U001"));
            EXPECT_EQ(AttrOf(msg, QStringLiteral("NUMBER")), QString::fromLatin1(expected));
            // Maps the expected number back to its text: "1" gives "first" and anything else gives
            // "second".
            EXPECT_EQ(OpText(msg), QString::fromLatin1(expected) == u"1" ? QStringLiteral("first")
                                                                         : QStringLiteral("second"));
        }
    }
    // A one-to-one room is found again instead of made twice.
    EXPECT_EQ(CreateRoom(c[1], QStringLiteral("U003"), 1), CreateRoom(c[2], QStringLiteral("U002"), 1));

    // The member list in the answer is all three users in key order, including the creator who was
    // not named in `members`.
    c[1].Send(c[1].work.MakeRoomOne(room));
    const QString one = c[1].WaitFor(QStringLiteral("<ROOMONE"));
    EXPECT_EQ(AllAttrs(one, QStringLiteral("ROOM"), QStringLiteral("WHO")),
              (QStringList{"U001", "U002", "U003"}));
}

TEST_F(DevServerChat, MessageFanOutMatchesTheGoldenDocument)
{
    const QString room = CreateRoom(c[0], QStringLiteral("U002"), 1);
    // The text holds `&`, quotes and angle brackets. In the expected document `&`, `<` and `>` are
    // escaped as entities, while the double quotes are left as they are.
    c[0].Send(c[0].work.MakeMsg(room, QStringLiteral("Lunch at 12 & \"then\" <review>?")));
    QString msg = OneLine(c[1].WaitFor(QStringLiteral("<MSG")));
    const QString time = AttrOf(msg, QStringLiteral("TIME"));
    // The server's time must lie above this floor, which keeps the check away from a zero or unset
    // value.
    EXPECT_GT(time.toLongLong(), 1700000000000);
    // TIME and FONT change between runs, so they are swapped for fixed markers. After that the
    // whole document can be compared exactly.
    msg.replace(QStringLiteral("TIME=\"%1\"").arg(time), QStringLiteral("TIME=\"@T@\""));
    const QString font = AttrOf(msg, QStringLiteral("FONT"));
    msg.replace(QStringLiteral("FONT=\"%1\"").arg(font), QStringLiteral("FONT=\"@F@\""));
    // FORMAT and FONTSIZE are read back from the message itself. Only their position in the
    // attribute order is checked, not their values. READ lists the one other member, U002.
    const QString golden =
        QStringLiteral("<XML><VER>20150915</VER><CHAT>"
                       "<MSG ROOMKEY=\"%1\" USERKEY=\"U001\" READ=\"U002\" NUMBER=\"1\" "
                       "TIME=\"@T@\" FONT=\"@F@\" FORMAT=\"%2\" FONTSIZE=\"%3\">"
                       "Lunch at 12 &amp; \"then\" &lt;review&gt;?</MSG></CHAT></XML>")
            .arg(room, AttrOf(msg, QStringLiteral("FORMAT")), AttrOf(msg, QStringLiteral("FONTSIZE")));
    // The expected attribute order is ROOMKEY, USERKEY, READ, NUMBER, TIME, FONT, FORMAT,
    // FONTSIZE.
    EXPECT_EQ(msg, golden);
    // The font the sender's builder wrote comes back as it was sent.
    EXPECT_TRUE(font.contains(QStringLiteral("RGB("))) << qPrintable(font);
}

TEST_F(DevServerChat, ReadMarksTypingAndRoomList)
{
    const QString room = CreateRoom(c[0], QStringLiteral("U002|U003"), 2);
    c[0].Send(c[0].work.MakeMsg(room, QStringLiteral("one")));
    c[0].Send(c[0].work.MakeMsg(room, QStringLiteral("two")));
    // Waiting for number 2 at brana makes sure both lines are delivered before she marks the room
    // read.
    ASSERT_FALSE(c[1].WaitFor(QStringLiteral("NUMBER=\"2\"")).isEmpty());

    c[1].Send(c[1].work.MakeAllRead(room));
    // The two members other than the reader, c[0] and c[2], each hear of the read mark.
    for (int i : {0, 2}) {
        const QString read = c[i].WaitFor(QStringLiteral("<ALLREAD"));
        EXPECT_EQ(AttrOf(read, QStringLiteral("USERKEY")), QStringLiteral("U002"));
        EXPECT_GT(AttrOf(read, QStringLiteral("TIMESTAMP")).toLongLong(), 0);
    }

    c[2].Send(c[2].work.MakeTyping(room, true));
    const QString typing = c[0].WaitFor(QStringLiteral("<TYPING"));
    EXPECT_EQ(AttrOf(typing, QStringLiteral("USERNAME")), QStringLiteral("Corin Meadowes"));
    EXPECT_EQ(AttrOf(typing, QStringLiteral("STATUS")), QStringLiteral("1"));
    // The typer is not sent his own typing notice.
    EXPECT_TRUE(c[2].NothingLike(QStringLiteral("<TYPING")));

    // Holds one client's expected UNREAD and IREAD values in its room list.
    struct Expect
    {
        int client;
        const char* unread;
        const char* iread;
    };
    // arvid sent both lines and brana marked everything read, so both have 0 unread and IREAD 1.
    // corin read nothing, so he has 2 unread and IREAD 0.
    for (const Expect& e : {Expect{0, "0", "1"}, Expect{1, "0", "1"}, Expect{2, "2", "0"}}) {
        CTestClient& who = c[e.client];
        who.Send(who.work.MakeRoomList(QString(), QString(), QString()));
        const QString list = who.WaitFor(QStringLiteral("<ROOMLIST"));
        EXPECT_EQ(AllAttrs(list, QStringLiteral("ROOM"), QStringLiteral("ROOMKEY")), QStringList{room});
        EXPECT_EQ(AttrOf(list, QStringLiteral("UNREAD")), QString::fromLatin1(e.unread)) << e.client;
        EXPECT_EQ(AttrOf(list, QStringLiteral("IREAD")), QString::fromLatin1(e.iread)) << e.client;
        EXPECT_EQ(AttrOf(list, QStringLiteral("USERS")), QStringLiteral("U001,U002,U003"));
        EXPECT_EQ(AttrOf(list, QStringLiteral("LAST_MESSAGE_NUMBER")), QStringLiteral("2"));
        EXPECT_EQ(AttrOf(list, QStringLiteral("MSG")), QStringLiteral("two"));
    }

    // Rename, then a list since a status time: only what changed after it.
    c[0].Send(c[0].work.MakeRoomList(QString(), QString(), QString()));
    // This STATUSTIME becomes the "since" bound for the next two lists.
    const QString statusTime =
        AttrOf(c[0].WaitFor(QStringLiteral("<ROOMLIST")), QStringLiteral("STATUSTIME"));
    c[0].Send(c[0].work.MakeRoomList(QString(), statusTime, QString()));
    // Nothing changed after statusTime, so the list has no `<ROOM ` rows. The trailing space keeps
    // the `<ROOMLIST` tag itself from counting.
    EXPECT_FALSE(c[0].WaitFor(QStringLiteral("<ROOMLIST")).contains(QStringLiteral("<ROOM ")));
    // The rename is sent by a member who is not the creator, and each of the three members gets
    // RESULT 1.
    c[1].Send(c[1].work.MakeRoomName(QStringLiteral("Launch crew"), room));
    for (CTestClient& member : c)
        EXPECT_EQ(AttrOf(member.WaitFor(QStringLiteral("<ROOMNAME")), QStringLiteral("RESULT")),
                  QStringLiteral("1"));
    // In UPDATE mode since the same statusTime, the renamed room comes back carrying its new
    // alias, with MSGCOUNT 0.
    c[0].Send(c[0].work.MakeRoomList(QString(), statusTime, QStringLiteral("UPDATE")));
    const QString update = c[0].WaitFor(QStringLiteral("<ROOMLIST"));
    EXPECT_EQ(AttrOf(update, QStringLiteral("MODE")), QStringLiteral("UPDATE"));
    EXPECT_EQ(AttrOf(update, QStringLiteral("ALIAS")), QStringLiteral("Launch crew"));
    EXPECT_EQ(AttrOf(update, QStringLiteral("MSGCOUNT")), QStringLiteral("0"));
}

TEST_F(DevServerChat, RoomOfAnotherMemberComesFirstInTheTalkListUnread)
{
    // An older room another member wrote in, then a newer one we wrote in ourselves.
    const QString theirs = CreateRoom(c[0], QStringLiteral("U002"), 1);
    c[0].Send(c[0].work.MakeMsg(theirs, QStringLiteral("are you there?")));
    ASSERT_FALSE(c[1].WaitFor(QStringLiteral("are you there?")).isEmpty());
    const QString ours = CreateRoom(c[1], QStringLiteral("U003"), 1);
    c[1].Send(c[1].work.MakeMsg(ours, QStringLiteral("lunch?")));
    ASSERT_FALSE(c[2].WaitFor(QStringLiteral("lunch?")).isEmpty());

    // brana is the viewer here. She is a member of `theirs` (unread) and the creator of `ours`
    // (read).
    CTestClient& me = c[1];
    // The directory is loaded before the room list. After that the test expects member names to be
    // filled in.
    ASSERT_GT(me.DownloadDirectory(), 0);
    me.Send(me.work.MakeRoomList(QString(), QString(), QString()));
    const QString list = me.WaitFor(QStringLiteral("<ROOMLIST"));
    // The receiver must route this answer to job 207. After that the client's talk list is
    // checked.
    ASSERT_EQ(me.receiver.Job(list), 207);

    const CListTalkBox& talk = me.data.m_talkList;
    ASSERT_EQ(talk.Count(), 2);
    EXPECT_EQ(talk.At(0)->ROOMKEY, theirs);
    EXPECT_EQ(talk.At(0)->read, 0);
    EXPECT_EQ(talk.At(0)->MSG, QStringLiteral("are you there?"));
    // The member keys leave out the viewer herself, so `theirs` lists only U001.
    EXPECT_EQ(talk.At(0)->memberKeys, QStringList{QStringLiteral("U001")});
    EXPECT_FALSE(talk.At(0)->strMemberNames.isEmpty());
    EXPECT_EQ(talk.At(1)->ROOMKEY, ours);
    EXPECT_EQ(talk.At(1)->read, 1);
    EXPECT_GT(talk.At(1)->Time(), talk.At(0)->Time());
    EXPECT_TRUE(talk.AnyUnread());
    EXPECT_FALSE(talk.StatusTime().isEmpty());
}

TEST_F(DevServerChat, LeavingAndInvitingChangeWhoHearsTheRoom)
{
    const QString room = CreateRoom(c[0], QStringLiteral("U002"), 1);
    // U999 is not a user, and the WHOS that every member receives, the new one included, names
    // only U003.
    c[0].Send(c[0].work.MakeRoomInvite(room, {QStringLiteral("U003"), QStringLiteral("U999")}));
    for (CTestClient& member : c) {
        const QString invite = member.WaitFor(QStringLiteral("<ROOMINVITE"));
        EXPECT_EQ(AttrOf(invite, QStringLiteral("WHOS")), QStringLiteral("U003"));
    }
    c[0].Send(c[0].work.MakeRoomList(QString(), QString(), QString()));
    // This is the status time from before corin leaves, so his later list since this time covers
    // his leaving.
    const QString before = AttrOf(c[0].WaitFor(QStringLiteral("<ROOMLIST")), QStringLiteral("STATUSTIME"));

    c[2].Send(c[2].work.MakeRoomOut(room, c[2].Key()));
    for (CTestClient& member : c) {
        const QString out = member.WaitFor(QStringLiteral("<ROOMOUT"));
        EXPECT_EQ(AttrOf(out, QStringLiteral("USERKEY")), QStringLiteral("U003"));
    }
    // The leaver is told with a LEAVED row; he no longer hears or speaks in the room.
    c[2].Send(c[2].work.MakeRoomList(QString(), before, QString()));
    const QString list = c[2].WaitFor(QStringLiteral("<ROOMLIST"));
    // The leaver gets a LEAVED row for the room.
    EXPECT_EQ(AllAttrs(list, QStringLiteral("LEAVED"), QStringLiteral("ROOMKEY")), QStringList{room});
    c[0].Send(c[0].work.MakeMsg(room, QStringLiteral("after")));
    EXPECT_FALSE(c[1].WaitFor(QStringLiteral("after")).isEmpty());
    EXPECT_TRUE(c[2].NothingLike(QStringLiteral("after")));
    // After leaving, corin's own post reaches nobody.
    c[2].Send(c[2].work.MakeMsg(room, QStringLiteral("ghost")));
    EXPECT_TRUE(c[0].NothingLike(QStringLiteral("ghost")));
}

TEST_F(DevServerChat, HistoryPagesGoBothWaysAndEndWithNoTalkData)
{
    // With one sender, messages m1 to m45 get numbers 1 to 45.
    const QString room = CreateRoom(c[0], QStringLiteral("U002"), 1);
    // One sender, so the numbers follow the order written.
    for (int i = 1; i <= 45; ++i)
        c[0].Send(c[0].work.MakeMsg(room, QStringLiteral("m%1").arg(i)));
    // The angle brackets match the whole element text, so the wait ends only when the sender's own
    // copy of the last message arrives.
    ASSERT_FALSE(c[0].WaitFor(QStringLiteral(">m45<")).isEmpty());
    c[1].Send(c[1].work.MakeAllRead(room));
    // Waiting until arvid sees the read mark makes sure READED reflects it in the pages below.
    ASSERT_FALSE(c[0].WaitFor(QStringLiteral("<ALLREAD")).isEmpty());

    // Each page is asked for by arvid. `from` is a message number, `lastTime` is a time bound ("0"
    // for none), `count` is the page size and `sort` is "ASC" or "DESC".
    const auto page = [&](qint64 from, const QString& lastTime, int count, const char* sort) {
        c[0].Send(c[0].work.MakeGetTalk(room, from, lastTime, count, QString::fromLatin1(sort)));
        return c[0].WaitFor(QStringLiteral("<GETTALK"));
    };
    // The newest page, then older ones bounded by the oldest time shown.
    const QString newest = page(26, QStringLiteral("0"), 20, "DESC");
    const QStringList numbers = AllAttrs(newest, QStringLiteral("TALK"), QStringLiteral("NUMBER"));
    ASSERT_EQ(numbers.size(), 20);
    EXPECT_EQ(numbers.first(), QStringLiteral("26"));
    EXPECT_EQ(numbers.last(), QStringLiteral("45"));
    EXPECT_EQ(AttrOf(newest, QStringLiteral("TALKCOUNT")), QStringLiteral("20"));
    // The time of row 26, the oldest shown, bounds the next older page.
    const QString time26 = AllAttrs(newest, QStringLiteral("TALK"), QStringLiteral("TIME")).first();

    // From 6 and older than row 26, this page gives 6 to 25.
    const QString older = page(6, time26, 20, "DESC");
    EXPECT_EQ(AllAttrs(older, QStringLiteral("TALK"), QStringLiteral("NUMBER")).first(), QStringLiteral("6"));
    EXPECT_EQ(AllAttrs(older, QStringLiteral("TALK"), QStringLiteral("NUMBER")).last(), QStringLiteral("25"));
    const QString time6 = AllAttrs(older, QStringLiteral("TALK"), QStringLiteral("TIME")).first();

    // Only five rows are older than row 6, so this page is short: 1 to 5.
    const QString oldest = page(0, time6, 20, "DESC");
    EXPECT_EQ(AllAttrs(oldest, QStringLiteral("TALK"), QStringLiteral("NUMBER")),
              (QStringList{"1", "2", "3", "4", "5"}));
    // The page reaching the room's start shows both members coming in, before message 1.
    EXPECT_EQ(AllAttrs(oldest, QStringLiteral("ROOMIN"), QStringLiteral("USERKEY")),
              (QStringList{"U001", "U002"}));
    EXPECT_LT(oldest.indexOf(QStringLiteral("<ROOMIN")), oldest.indexOf(QStringLiteral("<TALK")));
    // Read marks per row: U002 read everything; the sender is never listed.
    EXPECT_EQ(AllAttrs(oldest, QStringLiteral("TALK"), QStringLiteral("UNREADED")).first(), QString());
    EXPECT_EQ(AllAttrs(oldest, QStringLiteral("TALK"), QStringLiteral("READED")).first(),
              QStringLiteral("U002"));

    const QString time1 = AllAttrs(oldest, QStringLiteral("TALK"), QStringLiteral("TIME")).first();
    // Asking for anything older than message 1 gives the literal text NO TALK DATA, and SORT is
    // echoed back.
    const QString none = page(0, time1, 20, "DESC");
    EXPECT_TRUE(OneLine(none).contains(QStringLiteral(">NO TALK DATA</GETTALK>")));
    EXPECT_EQ(AttrOf(none, QStringLiteral("SORT")), QStringLiteral("DESC"));

    // Catch-up: what came after the newest shown, oldest first.
    const QString time39 = AllAttrs(newest, QStringLiteral("TALK"), QStringLiteral("TIME")).at(13);
    const QString after = page(26, time39, 3, "ASC");
    EXPECT_EQ(AllAttrs(after, QStringLiteral("TALK"), QStringLiteral("NUMBER")),
              (QStringList{"40", "41", "42"}));
    // Number 46 is past the last message (45), so even an unbounded ASC page is empty.
    EXPECT_TRUE(OneLine(page(46, QStringLiteral("0"), 20, "ASC")).contains(QStringLiteral("NO TALK DATA")));
}

TEST(DevServerFolders, FavoritesAndFoldersShowInTheNextDirectory)
{
    SServer server;
    // A smaller company whose users have K keys and groups have T keys.
    ASSERT_TRUE(server.Start(TinyCompany()));
    CTestClient ada, bo;
    ASSERT_TRUE(ada.Connect(server->Port()));
    ASSERT_TRUE(ada.Login(QStringLiteral("ada"), QStringLiteral("orbelinada")));
    ASSERT_TRUE(bo.Connect(server->Port()));
    ASSERT_TRUE(bo.Login(QStringLiteral("bo"), QStringLiteral("orbelinbo")));

    // Three favorites are added: user K3, group T2 and a group NOPE that does not exist. None of
    // these requests waits for an answer.
    ada.Send(ada.work.MakeFavorite(QStringLiteral("U"), QStringLiteral("K3"), QStringLiteral("ADD")));
    ada.Send(ada.work.MakeFavorite(QStringLiteral("G"), QStringLiteral("T2"), QStringLiteral("ADD")));
    ada.Send(ada.work.MakeFavorite(QStringLiteral("G"), QStringLiteral("NOPE"), QStringLiteral("ADD")));
    ada.Send(ada.work.MakeFolderCreate(QStringLiteral("Night shift"), QStringLiteral("0"), QString()));
    const QString created = ada.WaitFor(QStringLiteral("<FOLDERCREATE"));
    const QString folder = AttrOf(created, QStringLiteral("FOLDERKEY"));
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(AttrOf(created, QStringLiteral("PFOLDERKEY")), QStringLiteral("0"));
    // The answer lists only the known users K2 and K3 and leaves out K404.
    ada.Send(ada.work.MakeUserAdd(folder, QStringLiteral("K2,K3,K404"), QString()));
    const QString added = ada.WaitFor(QStringLiteral("<USERADD"));
    EXPECT_EQ(AttrOf(added, QStringLiteral("RESULT")), QStringLiteral("1"));
    EXPECT_EQ(AttrOf(added, QStringLiteral("USERKEY")), QStringLiteral("K2,K3"));
    // Another user's folder is not his to fill.
    bo.Send(bo.work.MakeUserAdd(folder, QStringLiteral("K1"), QString()));
    EXPECT_EQ(AttrOf(bo.WaitFor(QStringLiteral("<USERADD")), QStringLiteral("RESULT")), QStringLiteral("0"));

    QStringList parts;
    ASSERT_EQ(ada.DownloadDirectory(&parts), 1);
    const QString list = parts.first();
    // Only T2 is a favorite group, which shows that NOPE was not stored. Its parent key is -1.
    EXPECT_EQ(AllAttrs(list, QStringLiteral("DIRFAV"), QStringLiteral("KEY")), QStringList{"T2"});
    EXPECT_EQ(AllAttrs(list, QStringLiteral("DIRFAV"), QStringLiteral("PKEY")), QStringList{"-1"});
    EXPECT_EQ(AllAttrs(list, QStringLiteral("FAV"), QStringLiteral("KEY")), QStringList{folder});
    EXPECT_EQ(AllAttrs(list, QStringLiteral("FAV"), QStringLiteral("NAME")), QStringList{"Night shift"});
    // One row with parent -1 for the favorite user K3, two rows under T2, and one row under the
    // folder for each of K2 and K3.
    EXPECT_EQ(AllAttrs(list, QStringLiteral("ITEMFAV"), QStringLiteral("PKEY")),
              (QStringList{"-1", "T2", "T2", folder, folder}));
    // The client's own model takes them as favorites.
    const TreeCtrlItem* node = ada.data.m_directory.FindDepartment(folder);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->nodeType, 2);
    // Nobody else sees Ada's favorites.
    ASSERT_EQ(bo.DownloadDirectory(&parts), 1);
    // No "FAV" text at all, which also rules out DIRFAV and ITEMFAV rows.
    EXPECT_FALSE(parts.last().contains(QStringLiteral("FAV")));

    ada.Send(ada.work.MakeFavorite(QStringLiteral("G"), QStringLiteral("T2"), QStringLiteral("DEL")));
    ada.Send(ada.work.MakeUserDel(folder, QStringLiteral("K2"), QString()));
    EXPECT_EQ(AttrOf(ada.WaitFor(QStringLiteral("<USERDEL")), QStringLiteral("RESULT")), QStringLiteral("1"));
    ASSERT_EQ(ada.DownloadDirectory(&parts), 1);
    // With T2 no longer a favorite and K2 out of the folder, what is left is K3 at the top and K3
    // in the folder.
    EXPECT_EQ(AllAttrs(parts.last(), QStringLiteral("ITEMFAV"), QStringLiteral("PKEY")),
              (QStringList{"-1", folder}));
    ada.Send(ada.work.MakeFolderDel(folder));
    EXPECT_EQ(AttrOf(ada.WaitFor(QStringLiteral("<FOLDERDEL")), QStringLiteral("RESULT")),
              QStringLiteral("1"));
}

TEST(DevServerRestart, RoomsMessagesAndFoldersSurviveARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both server runs below use this same database file, which lives until `dir` is removed.
    const QString db = dir.filePath(QStringLiteral("devserver.db"));
    QString room, folder;
    {
        // Leaving this block destroys the first server and its client before a second server opens
        // the same file.
        SServer server;
        ASSERT_TRUE(server.Start(SampleCompany(), TestConfig(), db));
        CTestClient a;
        ASSERT_TRUE(a.Connect(server->Port()));
        ASSERT_TRUE(a.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
        // Two members besides arvid: U002 and U004.
        a.Send(a.work.MakeRoomCreate(QStringLiteral("t"), QStringLiteral("U002|U004"), 2));
        room = AttrOf(a.WaitFor(QStringLiteral("<ROOMCREATE")), QStringLiteral("ROOMKEY"));
        a.Send(a.work.MakeMsg(room, QStringLiteral("kept")));
        ASSERT_FALSE(a.WaitFor(QStringLiteral("<MSG")).isEmpty());
        a.Send(a.work.MakeNickname(QStringLiteral("back soon")));
        ASSERT_FALSE(a.WaitFor(QStringLiteral("<NICKNAME")).isEmpty());
        a.Send(a.work.MakeFolderCreate(QStringLiteral("Keep"), QStringLiteral("0"), QString()));
        folder = AttrOf(a.WaitFor(QStringLiteral("<FOLDERCREATE")), QStringLiteral("FOLDERKEY"));
        a.Send(a.work.MakeFavorite(QStringLiteral("U"), QStringLiteral("U004"), QStringLiteral("ADD")));
        // Used as a pause, so the favorite request, whose answer is not waited for, is handled
        // before the server goes away.
        ASSERT_TRUE(a.NothingLike(QStringLiteral("<NOTHING")));
    }
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), TestConfig(), db));
    CTestClient a;
    ASSERT_TRUE(a.Connect(server->Port()));
    ASSERT_TRUE(a.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
    // The nickname set before the restart comes back at login.
    EXPECT_EQ(a.data.m_session.myInfo.NICKNAME, QStringLiteral("back soon"));
    a.Send(a.work.MakeRoomList(QString(), QString(), QString()));
    const QString list = a.WaitFor(QStringLiteral("<ROOMLIST"));
    EXPECT_EQ(AttrOf(list, QStringLiteral("ROOMKEY")), room);
    // The one message sent before the restart is still the last, with number 1.
    EXPECT_EQ(AttrOf(list, QStringLiteral("LAST_MESSAGE_NUMBER")), QStringLiteral("1"));
    a.Send(a.work.MakeGetTalk(room, 0, QStringLiteral("0"), 20, QStringLiteral("DESC")));
    EXPECT_TRUE(a.WaitFor(QStringLiteral("<GETTALK")).contains(QStringLiteral(">kept</TALK>")));
    a.Send(a.work.MakeMsg(room, QStringLiteral("next")));
    // Numbering continues from the stored history and does not start again at 1.
    EXPECT_EQ(AttrOf(a.WaitFor(QStringLiteral("<MSG")), QStringLiteral("NUMBER")), QStringLiteral("2"));
    QStringList parts;
    ASSERT_EQ(a.DownloadDirectory(&parts), 1);
    // The folder key and the favorite user U004 both came back from the database.
    EXPECT_EQ(AllAttrs(parts.first(), QStringLiteral("FAV"), QStringLiteral("KEY")), QStringList{folder});
    EXPECT_EQ(AllAttrs(parts.first(), QStringLiteral("ITEMFAV"), QStringLiteral("KEY")), QStringList{"U004"});
    // New rooms do not reuse a key from before the restart.
    a.Send(a.work.MakeRoomCreate(QStringLiteral("t"), QStringLiteral("U005|U006"), 2));
    // The new room's key must differ from the room created before the restart.
    EXPECT_NE(AttrOf(a.WaitFor(QStringLiteral("<ROOMCREATE")), QStringLiteral("ROOMKEY")), room);
}
