// Pictures and strokes shared in a room, without a socket: frames written here byte by
// byte from the wire layout go in, the room's picture file and the signals come out;
// what the user shares goes out through a recording sender.
#include "app/CRoomPictures.h"

#include "support/LogCapture.h"
#include "support/Pictures.h"
#include "support/TestDirs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// "<JPG>" room "|" user "|" piece "|" data.
QByteArray Jpg(const QByteArray& room, const QByteArray& user, const QByteArray& piece,
               const QByteArray& data = {})
{
    // The data goes last and unescaped, so it may itself contain '|', as in "first|". The receiver
    // must split on the first three separators only, or the saved picture would lose bytes.
    return "<JPG>" + room + '|' + user + '|' + piece + '|' + data;
}

// Encodes low byte first, the order the stroke fields use on the wire: Le32(7) gives 07 00 00 00.
QByteArray Le32(quint32 v)
{
    const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    return QByteArray(bytes, 4);
}

// Arvid (U001) is the user; room R1 has Brana (U002) and Corin (U003) besides him.
struct Rig
{
    TestDir dir;
    CRoomPictures pictures;
    // Holds only frames the sender accepted (result above zero). Frames refused with kWouldBlock
    // or an error never appear here.
    QList<QByteArray> sent;
    bool online = true;
    std::function<int(QByteArrayView)> answer; // the connection's answer; the frame length by default
    // Members listed exclude the user. A room missing from this map gets nullopt from the member
    // source, which the receiver treats as unknown.
    QHash<QString, QStringList> rooms{
        {QStringLiteral("R1"), {QStringLiteral("U002"), QStringLiteral("U003")}}};

    // The lambdas capture this and read the fields when called, so tests can change online, rooms
    // and answer after construction.
    Rig()
    {
        pictures.SetCaptureFolder(Folder());
        pictures.SetOwnKeySource([] { return QStringLiteral("U001"); });
        pictures.SetOnlineSource([this] { return online; });
        pictures.SetMemberSource([this](const QString& room) -> std::optional<QStringList> {
            if (!rooms.contains(room))
                return std::nullopt;
            return rooms.value(room);
        });
        pictures.SetSender([this](QByteArrayView frame) {
            // With no answer set, every frame is taken whole by returning its full length.
            const int result = answer ? answer(frame) : int(frame.size());
            if (result > 0)
                sent << frame.toByteArray();
            return result;
        });
    }
    // Not created here; one test relies on the folder being absent at the start.
    QString Folder() const { return dir.Path(QStringLiteral("Documents/Messenger/Received File/Capture")); }
    // Includes hidden files so that a leftover temporary whose name starts with a dot is counted
    // too.
    QStringList FilesInFolder() const { return QDir(Folder()).entryList(QDir::Files | QDir::Hidden); }
    QByteArray Picture(const QString& room = QStringLiteral("R1")) const
    {
        // Reads through PicturePath, so tests check the file the object itself names for the room.
        return TestDir::Read(pictures.PicturePath(room));
    }
};

TEST(RoomPictures, PiecesInOrderBecomeOnePictureThatReplacesTheOldOneOnlyAtTheEnd)
{
    Rig rig;
    // An existing R1.jpg shows that incoming pieces are kept apart from the room's file until the
    // "-1" end piece arrives and replaces it.
    QDir().mkpath(rig.Folder());
    QFile old(rig.Folder() + QStringLiteral("/R1.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier picture");
    old.close();
    QSignalSpy started(&rig.pictures, &CRoomPictures::pictureStarted);
    QSignalSpy arrived(&rig.pictures, &CRoomPictures::pictureArrived);

    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "0", "first|")));
    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "1", "second|")));
    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "2", "third")));
    // Whoever shows the file meanwhile sees the earlier picture whole.
    EXPECT_EQ(rig.Picture(), "earlier picture");
    EXPECT_TRUE(arrived.isEmpty());
    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "-1")));

    const QString path = rig.Folder() + QStringLiteral("/R1.jpg");
    EXPECT_EQ(TestDir::Read(path), "first|second|third");
    // pictureStarted fires once, on piece 0, with room and sender. pictureArrived fires once, on
    // the end piece, with room, final path and sender; the sender is its third argument, not its
    // second.
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].toString(), "R1");
    EXPECT_EQ(started[0][1].toString(), "U002");
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0][0].toString(), "R1");
    EXPECT_EQ(arrived[0][1].toString(), path);
    EXPECT_EQ(arrived[0][2].toString(), "U002");
    EXPECT_EQ(rig.FilesInFolder(), QStringList{"R1.jpg"}) << "no temporary left behind";
}

TEST(RoomPictures, TheFolderIsMadeWhenMissingAndANewFirstPieceStartsAfresh)
{
    Rig rig;
    ASSERT_FALSE(QDir(rig.Folder()).exists());
    QSignalSpy started(&rig.pictures, &CRoomPictures::pictureStarted);
    QSignalSpy arrived(&rig.pictures, &CRoomPictures::pictureArrived);
    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "0", "abandoned")));
    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "1", "too")));
    // Corin starts a picture in the same room: Brana's unfinished one is gone.
    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U003", "0", "new ")));
    // The open picture belongs to one sender, so U002's late piece and end piece are refused.
    EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "2", "late"))) << "not the open picture's sender";
    EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "-1")));
    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U003", "1", "one")));
    EXPECT_TRUE(rig.pictures.Receive(Jpg("R1", "U003", "-1")));
    EXPECT_EQ(rig.Picture(), "new one");
    EXPECT_EQ(started.size(), 2);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0][2].toString(), "U003");
    EXPECT_EQ(rig.FilesInFolder(), QStringList{"R1.jpg"});
}

TEST(RoomPictures, PiecesWithNoPictureOpenAreIgnored)
{
    Rig rig;
    QSignalSpy started(&rig.pictures, &CRoomPictures::pictureStarted);
    QSignalSpy arrived(&rig.pictures, &CRoomPictures::pictureArrived);
    // A piece other than 0, or an end piece, with no picture open returns false and emits nothing.
    EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "1", "stray")));
    EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "-1")));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(arrived.isEmpty());
    EXPECT_FALSE(QFile::exists(rig.pictures.PicturePath(QStringLiteral("R1"))));

    // After a picture ended, more pieces have nothing to go to either.
    ASSERT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "0", "whole")));
    ASSERT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "-1")));
    EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "1", "more")));
    EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "-1")));
    EXPECT_EQ(rig.Picture(), "whole");
    EXPECT_EQ(arrived.size(), 1);
}

TEST(RoomPictures, FramesFromOutsideTheRoomAreDroppedAndLoggedWithoutTheirData)
{
    // pen1 takes 4 bytes and pen2 takes 2. A point is two Le32 coordinates. In the frames of this
    // file "1|n|" heads a stroke of n points and "0|0|" a clear.
    const QByteArray pen = Le32(7) + QByteArray("\x01\x00", 2);
    const QByteArray point = Le32(5) + Le32(6);
    const struct
    {
        const char* what;
        QByteArray frame;
    } cases[] = {
        {"picture for a room the client does not know", Jpg("R9", "U002", "0", "SECRETDATA")},
        {"picture from someone not in the room", Jpg("R1", "U004", "0", "SECRETDATA")},
        {"picture in the user's own name", Jpg("R1", "U001", "0", "SECRETDATA")},
        {"picture with no sender", Jpg("R1", "", "0", "SECRETDATA")},
        {"stroke for a room the client does not know", "<GRA>R9|U002|1|1|" + pen + point},
        {"stroke from someone not in the room", "<GRA>R1|U004|1|1|" + pen + point},
        {"stroke in the user's own name", "<GRA>R1|U001|1|1|" + pen + point},
        {"clear from someone not in the room", QByteArray("<GRA>R1|U004|0|0|")},
        {"clear for a room the client does not know", QByteArray("<GRA>R9|U002|0|0|")},
    };
    // A room whose members have not arrived yet is not known either.
    Rig rig;
    // R9 gets an empty member list, and the replaced source maps an empty list to nullopt. R9
    // therefore counts as unknown, like a room missing from the map.
    rig.rooms.insert(QStringLiteral("R9"), {});
    rig.pictures.SetMemberSource([&rig](const QString& room) -> std::optional<QStringList> {
        const QStringList members = rig.rooms.value(room);
        if (members.isEmpty())
            return std::nullopt;
        return members;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy started(&rig.pictures, &CRoomPictures::pictureStarted);
        QSignalSpy stroke(&rig.pictures, &CRoomPictures::strokeArrived);
        QSignalSpy cleared(&rig.pictures, &CRoomPictures::strokesCleared);
        // Captures log lines down to details level. Every drop must log "dropped", and none may
        // contain the frame's payload text.
        LogCapture log(LogCapture::Level::Details);
        EXPECT_FALSE(rig.pictures.Receive(c.frame));
        EXPECT_TRUE(started.isEmpty());
        EXPECT_TRUE(stroke.isEmpty());
        EXPECT_TRUE(cleared.isEmpty());
        EXPECT_FALSE(log.Matching(QStringLiteral("dropped")).isEmpty());
        EXPECT_TRUE(log.Matching(QStringLiteral("SECRETDATA")).isEmpty());
        EXPECT_TRUE(rig.FilesInFolder().isEmpty());
        // What such a frame carries is never added to a picture of the room.
        EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "-1")));
    }
}

TEST(RoomPictures, APictureLargerThanTheCapIsDroppedWithItsTemporary)
{
    const struct
    {
        const char* what;
        QList<int> pieces; // data bytes of pieces 0, 1, ...
        bool arrives;
    } cases[] = {
        {"one byte under the cap", {60, 39}, true},
        {"exactly the cap", {60, 40}, true},
        {"one byte over the cap", {60, 41}, false},
        {"the first piece alone over the cap", {101}, false},
        {"the first piece exactly the cap", {100}, true},
        {"an empty picture", {0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // The cap counts the data of all pieces together. 60+40 reaches exactly 100 and arrives,
        // 60+41 does not, and a single empty piece still makes an empty picture.
        rig.pictures.SetMaxPictureBytes(100);
        QSignalSpy arrived(&rig.pictures, &CRoomPictures::pictureArrived);
        QByteArray whole;
        for (int i = 0; i < c.pieces.size(); ++i) {
            // Each piece is filled with its own letter, so the joined file shows both order and
            // completeness.
            const QByteArray data(c.pieces[i], char('a' + i));
            whole += data;
            // Whether an over-cap piece itself returns false is left unchecked; the end piece
            // below decides the case.
            rig.pictures.Receive(Jpg("R1", "U002", QByteArray::number(i), data));
        }
        // The end of a dropped picture does not bring it back.
        EXPECT_EQ(rig.pictures.Receive(Jpg("R1", "U002", "-1")), c.arrives);
        EXPECT_EQ(arrived.size(), c.arrives ? 1 : 0);
        if (c.arrives) {
            EXPECT_EQ(rig.Picture(), whole);
        } else {
            EXPECT_TRUE(rig.FilesInFolder().isEmpty()) << rig.FilesInFolder().join(u',').toStdString();
        }
    }
}

TEST(RoomPictures, TheDefaultCapIsTwentyMebibytes)
{
    CRoomPictures pictures;
    // 20 × 1024 × 1024 = 20971520 bytes.
    EXPECT_EQ(pictures.MaxPictureBytes(), 20 * 1024 * 1024);
}

TEST(RoomPictures, RoomKeysNeverLeaveTheCaptureFolder)
{
    Rig rig;
    const QString folder = QDir::cleanPath(rig.Folder());
    // Keys include separators, dots, an empty key, an absolute path and a newline. Each must map
    // to a name made of letters, digits, '_' or '-' plus ".jpg". Distinct keys must give distinct
    // names, so "a/b" and "a\\b" may not collide.
    const QStringList keys = {QStringLiteral("../x"), QStringLiteral("a/b"),    QStringLiteral(""),
                              QStringLiteral(".."),   QStringLiteral("a\\b"),   QStringLiteral("/etc/passwd"),
                              QStringLiteral("ab"),   QStringLiteral("R-1_ok"), QStringLiteral("x\nx"),
                              QStringLiteral("x")};
    QSet<QString> names;
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        const QFileInfo info(rig.pictures.PicturePath(key));
        EXPECT_EQ(info.absolutePath(), folder);
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".jpg")));
        EXPECT_FALSE(info.fileName().startsWith(u'.'));
        for (const QChar c : info.completeBaseName())
            EXPECT_TRUE(c.isLetterOrNumber() || c == u'_' || c == u'-') << info.fileName().toStdString();
        names.insert(info.fileName());
    }
    EXPECT_EQ(names.size(), keys.size()) << "every room has a picture file of its own";
    EXPECT_EQ(QFileInfo(rig.pictures.PicturePath(QStringLiteral("R-1_ok"))).fileName(), "R-1_ok.jpg");

    // A picture for such a room, received, lands inside the folder and nowhere else.
    rig.rooms.insert(QStringLiteral("../x"), {QStringLiteral("U002")});
    ASSERT_TRUE(rig.pictures.Receive(Jpg("../x", "U002", "0", "pic")));
    ASSERT_TRUE(rig.pictures.Receive(Jpg("../x", "U002", "-1")));
    EXPECT_EQ(TestDir::Read(rig.pictures.PicturePath(QStringLiteral("../x"))), "pic");
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/../x.jpg")));
    EXPECT_EQ(rig.FilesInFolder().size(), 1);
}

TEST(RoomPictures, StrokesAndClearsArriveWithThePointsThatCame)
{
    Rig rig;
    QSignalSpy stroke(&rig.pictures, &CRoomPictures::strokeArrived);
    QSignalSpy cleared(&rig.pictures, &CRoomPictures::strokesCleared);
    // Pen 0x11223344 / 0x5566; points (1, 2) and (-3, 40000).
    const QByteArray pen = QByteArray::fromHex("443322116655");
    const QByteArray points = QByteArray::fromHex("01000000"
                                                  "02000000"
                                                  "fdffffff"
                                                  "409c0000");
    ASSERT_TRUE(rig.pictures.Receive("<GRA>R1|U003|1|2|" + pen + points));
    // A stroke cut short on the way: its header counts three points, two came.
    ASSERT_TRUE(rig.pictures.Receive("<GRA>R1|U002|1|3|" + pen + points));
    ASSERT_TRUE(rig.pictures.Receive(QByteArray("<GRA>R1|U002|0|0|")));

    ASSERT_EQ(stroke.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(stroke[i][0].toString(), "R1");
        EXPECT_EQ(stroke[i][1].toString(), i == 0 ? "U003" : "U002");
        // The third argument of strokeArrived carries pen1, pen2 and the points as one
        // SPictureStroke.
        const auto got = stroke[i][2].value<SPictureStroke>();
        EXPECT_EQ(got.pen1, 0x11223344u);
        EXPECT_EQ(got.pen2, 0x5566);
        EXPECT_EQ(got.points, (QList<QPoint>{{1, 2}, {-3, 40000}}));
    }
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_EQ(cleared[0][0].toString(), "R1");
    EXPECT_EQ(cleared[0][1].toString(), "U002");
}

TEST(RoomPictures, ASharedPictureGoesInPiecesThatMakeTheJpegAndStaysAsTheRoomsPicture)
{
    Rig rig;
    // A 320×240 noise image compresses poorly, so its JPEG needs at least two data pieces plus the
    // end frame.
    ASSERT_TRUE(rig.pictures.SendJpeg(QStringLiteral("R1"), Jpeg(Noise(320, 240))));
    ASSERT_GE(rig.sent.size(), 3);

    QByteArray jpeg;
    // Data pieces are numbered from 0, and each is 40960 bytes except the last data piece, which
    // is shorter. A final "-1" frame with no data closes the picture, and joining the data must
    // give back the JPEG.
    for (int i = 0; i < rig.sent.size(); ++i) {
        const bool last = i == rig.sent.size() - 1;
        const QByteArray header = "<JPG>R1|U001|" + (last ? QByteArray("-1") : QByteArray::number(i)) + '|';
        SCOPED_TRACE(header.toStdString());
        ASSERT_TRUE(rig.sent[i].startsWith(header));
        const QByteArray data = rig.sent[i].mid(header.size());
        if (last)
            EXPECT_TRUE(data.isEmpty());
        else if (i < rig.sent.size() - 2)
            EXPECT_EQ(data.size(), 40960);
        else
            EXPECT_LT(data.size(), 40960);
        jpeg += data;
    }
    // FF D8 is the JPEG start-of-image marker.
    EXPECT_EQ(jpeg.left(2), QByteArray("\xff\xd8")) << "a JPEG file";
    const QImage decoded = QImage::fromData(jpeg, "JPEG");
    EXPECT_EQ(decoded.size(), QSize(320, 240));
    // Sending also writes the room's picture file with the same bytes that went out.
    EXPECT_EQ(rig.Picture(), jpeg) << "the user's own picture is the room's picture too";
}

TEST(RoomPictures, NothingGoesOfflineOrForAKeyThatCannotBeWritten)
{
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(Qt::red);
    {
        Rig rig;
        // Offline, each send returns false before any frame is built or any file is written.
        rig.online = false;
        EXPECT_FALSE(rig.pictures.SendJpeg(QStringLiteral("R1"), Jpeg(small)));
        EXPECT_FALSE(rig.pictures.SendStroke(QStringLiteral("R1"), 1, 2, {{1, 1}}));
        EXPECT_FALSE(rig.pictures.SendClear(QStringLiteral("R1")));
        EXPECT_TRUE(rig.sent.isEmpty());
        EXPECT_TRUE(rig.FilesInFolder().isEmpty());
    }
    {
        Rig rig;
        // Keys that cannot go in a frame: one containing the '|' separator, a 100-character key
        // and a non-ASCII character. A null image gives no JPEG data. Each case returns false with
        // nothing sent or saved.
        EXPECT_FALSE(rig.pictures.SendJpeg(QStringLiteral("R|1"), Jpeg(small)));
        EXPECT_FALSE(rig.pictures.SendStroke(QString(100, u'r'), 1, 2, {{1, 1}}));
        EXPECT_FALSE(rig.pictures.SendClear(QStringLiteral("R\u4e00")));
        EXPECT_FALSE(rig.pictures.SendJpeg(QStringLiteral("R1"), Jpeg(QImage())));
        EXPECT_TRUE(rig.sent.isEmpty());
        EXPECT_TRUE(rig.FilesInFolder().isEmpty());
    }
}

TEST(RoomPictures, StrokeAndClearFramesAsTheyGo)
{
    Rig rig;
    // The stroke frame has header "1|1|" for one point, then pen1 in 4 little-endian bytes, pen2
    // in 2, then each point as x and y in 4 bytes each, with -1 written as ffffffff.
    ASSERT_TRUE(rig.pictures.SendStroke(QStringLiteral("R1"), 0x01020304, 0x0506, {{7, -1}}));
    ASSERT_TRUE(rig.pictures.SendClear(QStringLiteral("R1")));
    ASSERT_EQ(rig.sent.size(), 2);
    EXPECT_EQ(rig.sent[0], QByteArray("<GRA>R1|U001|1|1|") + QByteArray::fromHex("040302010605") +
                               QByteArray::fromHex("07000000ffffffff"));
    EXPECT_EQ(rig.sent[1], QByteArray("<GRA>R1|U001|0|0|"));
}

TEST(RoomPictures, AFullConnectionHoldsTheFramesInOrderUntilItIsWritableAgain)
{
    Rig rig;
    int room = 2; // frames the connection takes before it is full
    // Once room reaches zero every frame gets kWouldBlock, and the refused frames are queued in
    // order.
    rig.answer = [&room](QByteArrayView frame) {
        if (room == 0)
            return CRoomPictures::kWouldBlock;
        --room;
        return int(frame.size());
    };
    // 40960·2+5 bytes gives two full pieces, a 5-byte piece 2 and the end frame; with the stroke
    // that makes five frames, of which two go out and three wait.
    ASSERT_TRUE(rig.pictures.SendJpeg(QStringLiteral("R1"), QByteArray(40960 * 2 + 5, 'j')));
    ASSERT_TRUE(rig.pictures.SendStroke(QStringLiteral("R1"), 1, 2, {{3, 4}}));
    EXPECT_EQ(rig.sent.size(), 2);
    EXPECT_EQ(rig.pictures.WaitingFrames(), 3);

    room = 100;
    // Writable sends the queue in order while the sender accepts. The stroke was queued after the
    // picture's frames, so it stays behind them.
    rig.pictures.Writable();
    ASSERT_EQ(rig.sent.size(), 5);
    EXPECT_TRUE(rig.sent[2].startsWith("<JPG>R1|U001|2|"));
    EXPECT_EQ(rig.sent[3], QByteArray("<JPG>R1|U001|-1|"));
    EXPECT_TRUE(rig.sent[4].startsWith("<GRA>R1|U001|1|1|")) << "the stroke follows its picture";
    EXPECT_EQ(rig.pictures.WaitingFrames(), 0);
}

TEST(RoomPictures, ALostConnectionDropsWhatWaitsAndWhatWasArriving)
{
    Rig rig;
    // Every send blocks, so the single 100-byte piece and its end frame both wait: two frames.
    rig.answer = [](QByteArrayView) { return CRoomPictures::kWouldBlock; };
    ASSERT_TRUE(rig.pictures.SendJpeg(QStringLiteral("R1"), QByteArray(100, 'j')));
    ASSERT_TRUE(rig.pictures.Receive(Jpg("R1", "U002", "0", "half")));
    EXPECT_EQ(rig.pictures.WaitingFrames(), 2);

    // ConnectionLost clears both the outgoing queue and the open incoming picture, so Writable
    // afterwards has nothing to send.
    rig.pictures.ConnectionLost();
    rig.answer = {};
    rig.pictures.Writable();
    EXPECT_TRUE(rig.sent.isEmpty());
    QSignalSpy arrived(&rig.pictures, &CRoomPictures::pictureArrived);
    EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "1", "more")));
    EXPECT_FALSE(rig.pictures.Receive(Jpg("R1", "U002", "-1")));
    EXPECT_TRUE(arrived.isEmpty());
    // The local copy was written when SendJpeg was called, before any frame went out, so losing
    // the queue keeps it.
    EXPECT_EQ(rig.Picture(), QByteArray(100, 'j')) << "the user's own picture stays";
    EXPECT_EQ(rig.FilesInFolder(), QStringList{"R1.jpg"});

    // A connection gone while sending: the rest is not kept for the next one.
    int taken = 1;
    // The sender takes one frame, then returns -2, which is neither success nor kWouldBlock. The
    // remaining frames are dropped rather than queued, which leaves WaitingFrames at 0.
    rig.answer = [&taken](QByteArrayView frame) { return taken-- > 0 ? int(frame.size()) : -2; };
    ASSERT_TRUE(rig.pictures.SendJpeg(QStringLiteral("R1"), QByteArray(40960 * 2, 'k')));
    EXPECT_EQ(rig.sent.size(), 1);
    EXPECT_EQ(rig.pictures.WaitingFrames(), 0);
}

} // namespace
