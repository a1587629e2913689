// Pictures and drawings shared in chat rooms, through the reference server: frames are
// written here byte by byte from the wire layout and passed on only to the room's other
// members; then two real client sessions share a picture and a stroke.
#include "DevServerHarness.h"
#include "SessionClient.h"

#include "app/CMainCommands.h"
#include "chat/CChatRoom.h"

#include "support/EventWait.h"
#include "support/Pictures.h"
#include "support/TestDirs.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// Sends picture pieces and drawing frames into chat rooms and checks that the server passes each
// one on only to the room's other members. Jpg and Gra write the frames by hand. Start signs in
// three clients and opens two rooms that both include brana, so client 0 sends, client 1 should
// receive and client 2 must not. The raw tests compare the list of room frames brana collected
// with what was sent, using a round trip before concluding that a client got nothing. The last
// test runs two full sessions through CRoomPictures and checks its signals and saved files.
QByteArray Jpg(const QString& room, const char* user, const char* piece, const QByteArray& data = {})
{
    // The data follows the third '|' with no escaping, and the first test sends data containing
    // '|' expecting it back unchanged. In these tests piece "0" starts a picture and "-1" follows
    // its last piece.
    return "<JPG>" + room.toLatin1() + '|' + user + '|' + piece + '|' + data;
}

QByteArray Gra(const QString& room, const char* user, const QByteArray& rest)
{
    // Same header as Jpg without a piece number; rest is stroke data such as kStroke, or "0|0|",
    // which the tests send as a clear.
    return "<GRA>" + room.toLatin1() + '|' + user + '|' + rest;
}

// A stroke of one point (12, -5) with pen 0x00ff8800 / 3.
const QByteArray kStroke =
    QByteArray("1|1|") + QByteArray::fromHex("0088ff000300") + QByteArray::fromHex("0c000000fbffffff");

class DevServerPictures : public ::testing::Test
{
protected:
    // An ASSERT failing here ends only Start, not the calling test, which goes on with a failure
    // recorded, so later steps may fail as well.
    void Start(SRV::SServerConfig config = TestConfig())
    {
        ASSERT_TRUE(server.Start(SampleCompany(), config));
        const char* const ids[] = {"arvid", "brana", "corin"};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(SignIn(c[i], server->Port(), QString::fromLatin1(ids[i])));
        // arvid (U001) and brana (U002) share a room; corin (U003) is not in it, and
        // has a room of his own with brana.
        room = NewRoom(c[0], QStringLiteral("U002"), 1);
        ASSERT_FALSE(room.isEmpty());
        otherRoom = NewRoom(c[2], QStringLiteral("U002"), 1);
        ASSERT_FALSE(otherRoom.isEmpty());
        // The keys must differ, or frames for otherRoom would reach the room arvid is in and the
        // membership cases would prove nothing.
        ASSERT_NE(room, otherRoom);
    }
    // No room frame reached the client: everything the server handled before a LIVE
    // of the client's own has been written to it by the time the answer comes.
    static bool NoRoomFrames(CTestClient& client)
    {
        // NothingLike runs first so the round trip has finished before RoomFrames is read; reading
        // the list first could miss a frame still on its way.
        return client.NothingLike(QStringLiteral("<NOTHING")) && client.RoomFrames().isEmpty();
    }

    SServer server;
    CTestClient c[3];
    QString room;
    QString otherRoom;
};

TEST_F(DevServerPictures, PicturesAndDrawingsReachTheOtherMembersOnlyByteForByte)
{
    Start();
    const QList<QByteArray> frames = {
        Jpg(room, "U001", "0", QByteArray(40960, '\xd8')),
        Jpg(room, "U001", "1", QByteArray("\x00|\xff|tail", 10)),
        Jpg(room, "U001", "-1"),
        Gra(room, "U001", kStroke),
        Gra(room, "U001", "0|0|"),
    };
    for (const QByteArray& frame : frames)
        ASSERT_GT(c[0].SendRaw(frame), 0);
    ASSERT_TRUE(c[1].WaitRoomFrames(frames.size()));
    // List equality checks order and content byte for byte, so a frame reordered, split or
    // rewritten fails here.
    EXPECT_EQ(c[1].RoomFrames(), frames);
    EXPECT_TRUE(NoRoomFrames(c[0])) << "not back to the sender";
    EXPECT_TRUE(NoRoomFrames(c[2])) << "not to someone outside the room";
    EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<NOTHING")));
    EXPECT_EQ(c[1].RoomFrames().size(), frames.size()) << "each frame once";
}

TEST_F(DevServerPictures, FramesInSomeoneElsesNameOrForAnotherRoomAreDropped)
{
    Start();
    // Each case pairs a frame arvid must not get through with text the server's log must contain
    // for it.
    const struct
    {
        const char* what;
        QByteArray frame;
        const char* logged;
    } cases[] = {
        {"a picture in brana's name", Jpg(room, "U002", "0", "SECRETPIXELS"), "in the name of"},
        {"a stroke in corin's name", Gra(room, "U003", kStroke), "in the name of"},
        {"a picture for a room arvid is not in", Jpg(otherRoom, "U001", "0", "SECRETPIXELS"), "not a member"},
        {"a clear for a room arvid is not in", Gra(otherRoom, "U001", "0|0|"), "not a member"},
        {"a picture for no room at all", Jpg(QStringLiteral("NOROOM"), "U001", "0", "SECRETPIXELS"),
         "not a member"},
        {"a frame that does not read", QByteArray("<JPG>no header"), "does not read"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ServerLog log;
        ASSERT_GT(c[0].SendRaw(k.frame), 0);
        // The round trip shows arvid's connection still answers after the dropped frame, and that
        // the server has handled that frame before the log is read.
        EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<NOTHING"))) << "the connection stays";
        EXPECT_FALSE(log.Matching(QString::fromLatin1(k.logged)).isEmpty());
        EXPECT_TRUE(log.Matching(QStringLiteral("SECRETPIXELS")).isEmpty());
        EXPECT_TRUE(NoRoomFrames(c[1]));
        EXPECT_TRUE(NoRoomFrames(c[2]));
    }
    // Corin may draw in his own room with brana, which arvid does not see.
    const QByteArray his = Gra(otherRoom, "U003", kStroke);
    ASSERT_GT(c[2].SendRaw(his), 0);
    ASSERT_TRUE(c[1].WaitRoomFrames(1));
    // Exactly one frame, so none of the dropped frames reached brana late.
    EXPECT_EQ(c[1].RoomFrames(), QList<QByteArray>{his});
    EXPECT_TRUE(NoRoomFrames(c[0]));
}

TEST_F(DevServerPictures, BeforeSignInNothingIsPassedOn)
{
    Start();
    CTestClient stranger;
    ASSERT_TRUE(stranger.Connect(server->Port()));
    ServerLog log;
    ASSERT_GT(stranger.SendRaw(Jpg(room, "U001", "0", "x")), 0);
    // Waiting for the log line about the binary frame shows the server has read it before brana is
    // checked.
    ASSERT_TRUE(WaitUntil([&] { return !log.Matching(QStringLiteral("binary frame")).isEmpty(); }));
    EXPECT_TRUE(NoRoomFrames(c[1]));
}

TEST_F(DevServerPictures, APictureOverTheCapIsCutOffUntilTheNextOne)
{
    SRV::SServerConfig config = TestConfig();
    // Worked case: pieces of 60 and 40 bytes make exactly 100 and pass; 60 then 41 make 101, so
    // the 41-byte piece and the rest of that picture stay on the server, while the 60-byte piece
    // already passed on stays passed.
    config.maxPictureBytes = 100;
    Start(config);
    ServerLog log;
    const QByteArray b60(60, 'a'), b40(40, 'b'), b41(41, 'c');
    const struct
    {
        QByteArray frame;
        bool passes;
    } steps[] = {
        // Exactly the cap.
        {Jpg(room, "U001", "0", b60), true},
        {Jpg(room, "U001", "1", b40), true},
        {Jpg(room, "U001", "-1"), true},
        // One byte over: that piece and the rest of the picture stay here.
        {Jpg(room, "U001", "0", b60), true},
        {Jpg(room, "U001", "1", b41), false},
        {Jpg(room, "U001", "2", "d"), false},
        {Jpg(room, "U001", "-1"), false},
        // A piece with no picture open.
        {Jpg(room, "U001", "1", "e"), false},
        // A first piece alone over the cap.
        {Jpg(room, "U001", "0", QByteArray(101, 'f')), false},
        {Jpg(room, "U001", "-1"), false},
        // The next picture goes again, and strokes were never held.
        {Gra(room, "U001", kStroke), true},
        {Jpg(room, "U001", "0", b40), true},
        {Jpg(room, "U001", "-1"), true},
    };
    QList<QByteArray> expected;
    for (const auto& step : steps) {
        ASSERT_GT(c[0].SendRaw(step.frame), 0);
        if (step.passes)
            expected << step.frame;
    }
    ASSERT_TRUE(c[1].WaitRoomFrames(expected.size()));
    // A round trip after the wait, so a frame that should have been dropped but was only slow
    // would still show up in the comparison below.
    ASSERT_TRUE(c[1].NothingLike(QStringLiteral("<NOTHING")));
    EXPECT_EQ(c[1].RoomFrames(), expected);
    // Two over-cap log lines: one for the 60 + 41 picture, one for the lone 101-byte first piece.
    EXPECT_EQ(log.Matching(QStringLiteral("over 100 bytes")).size(), 2);
    EXPECT_FALSE(log.Matching(QStringLiteral("with no picture open")).isEmpty());
}

// ---- two client sessions ----

TEST(PicturesBetweenSessions, APictureAndAStrokeReachTheOtherMember)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    SessionClient arvid, brana;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    brana.Login(server, QStringLiteral("brana"), QStringLiteral("orbelinbrana"));
    ASSERT_TRUE(arvid.WaitState(SessionClient::State::Online));
    ASSERT_TRUE(brana.WaitState(SessionClient::State::Online));
    TestDir arvidDocs, branaDocs;
    arvid.session->Pictures().SetCaptureFolder(arvidDocs.Path(QStringLiteral("Capture")));
    brana.session->Pictures().SetCaptureFolder(branaDocs.Path(QStringLiteral("Capture")));

    // Arvid opens a room with Brana and says hello, so that she has the room too.
    CMainCommands commands(arvid.data, arvid.session->Work(),
                           [&arvid](const QString& request) { return arvid.session->Send(request); });
    ASSERT_TRUE(commands.StartChat({QStringLiteral("U002")}));
    ASSERT_TRUE(WaitUntil([&] { return !arvid.session->Rooms().empty(); }));
    CChatRoom* his = arvid.session->Rooms()[0].get();
    ASSERT_TRUE(WaitUntil([&] { return his->MemberKeys() == QStringList{"U002"}; }));
    const QString roomKey = his->RoomKey();
    ASSERT_TRUE(his->SendText(QStringLiteral("Look at this")));
    ASSERT_TRUE(WaitUntil([&] {
        // Room gives null until brana's session knows the room, hence the check before MemberKeys.
        const CChatRoom* hers = brana.session->Room(roomKey);
        return hers && hers->MemberKeys() == QStringList{"U001"};
    }));

    QSignalSpy started(&brana.session->Pictures(), &CRoomPictures::pictureStarted);
    QSignalSpy arrived(&brana.session->Pictures(), &CRoomPictures::pictureArrived);
    // A 400 by 300 noise image compresses poorly, so its JPEG is large enough to need several
    // pieces.
    ASSERT_TRUE(arvid.session->Pictures().SendJpeg(roomKey, Jpeg(Noise(400, 300, 7))));
    ASSERT_TRUE(WaitUntil([&] { return arrived.size() == 1; }));
    // started carries room and sender; arrived carries room, saved path and sender, in that order.
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].toString(), roomKey);
    EXPECT_EQ(started[0][1].toString(), "U001");
    EXPECT_EQ(arrived[0][0].toString(), roomKey);
    EXPECT_EQ(arrived[0][2].toString(), "U001");
    const QString path = arrived[0][1].toString();
    EXPECT_EQ(path, brana.session->Pictures().PicturePath(roomKey));
    const QByteArray sent = TestDir::Read(arvid.session->Pictures().PicturePath(roomKey));
    ASSERT_GT(sent.size(), 40960) << "a picture of several pieces";
    // Brana's saved file must equal arvid's byte for byte and still decode at the size that was
    // sent.
    EXPECT_EQ(TestDir::Read(path), sent);
    EXPECT_EQ(QImage(path).size(), QSize(400, 300));

    QSignalSpy stroke(&arvid.session->Pictures(), &CRoomPictures::strokeArrived);
    QSignalSpy cleared(&arvid.session->Pictures(), &CRoomPictures::strokesCleared);
    const QList<QPoint> points = {{3, 12}, {4, 13}, {390, 290}};
    ASSERT_TRUE(brana.session->Pictures().SendStroke(roomKey, 0x00336699, 2, points));
    ASSERT_TRUE(brana.session->Pictures().SendClear(roomKey));
    ASSERT_TRUE(WaitUntil([&] { return cleared.size() == 1; }));
    // Only the clear was waited for; the stroke, sent before it, must already be there, which
    // relies on the two arriving in the order they were sent.
    ASSERT_EQ(stroke.size(), 1);
    EXPECT_EQ(stroke[0][0].toString(), roomKey);
    EXPECT_EQ(stroke[0][1].toString(), "U002");
    const auto got = stroke[0][2].value<SPictureStroke>();
    EXPECT_EQ(got.pen1, 0x00336699u);
    EXPECT_EQ(got.pen2, 2);
    EXPECT_EQ(got.points, points);
    EXPECT_EQ(cleared[0][1].toString(), "U002");
}

} // namespace
