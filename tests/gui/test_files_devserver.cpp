// Files sent in chat rooms between real clients through the reference server: chosen
// with the FILE button or dropped, uploaded, offered, received byte for byte, resumed
// after the server dropped the file connection, and stored only inside the
// received-files folder whatever name the offer carries.
#include "DevServerDesk.h"

#include "app/CRoomFiles.h"
#include "ui/CChatDlg.h"
#include "ui/CChatPainter.h"
#include "ui/COChatView.h"

#include "support/DragDrop.h"
#include "support/Payload.h"
#include "support/TestDirs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

using DLG_UI::CChatDlg;
using DLG_UI::CChatPainter;
using DLG_UI::COChatView;

namespace {

// Transfers that wait seconds for real users wait milliseconds here.
STransferTimings FastTransfers()
{
    // Open gives this same set to both Arvid's and Brana's file handling right after login and
    // before the room is made, so every transfer in the tests below runs with it.
    STransferTimings t;
    t.resumeIntervalMs = 20;
    t.idleTimeoutMs = 3000;
    t.progressIntervalMs = 0;
    t.speedIntervalMs = 50;
    return t;
}

// Whether two files hold the same bytes, read a block at a time (the files are large).
bool SameFile(const QString& a, const QString& b)
{
    // A file that cannot be opened, or a size mismatch, counts as different, so a missing received
    // file fails the comparison instead of matching an empty one.
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    // The sizes are equal here, so reading both in 1 MiB steps keeps them in step and ends them
    // together: a 3 MiB pair takes three reads of each.
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

// A file of `size` bytes that is not a repeating pattern, written a block at a time.
QString WriteLargeFile(const QString& path, qint64 size)
{
    // An empty string means the file could not be opened; TwoHundredMegabytesArriveWhole checks
    // for it before sending.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    quint32 seed = 7;
    // Blocks are at most 4 << 20 = 4,194,304 bytes, each with a fresh seed (8, 9, ...): 20,000,000
    // bytes become four full blocks and a last one of 3,222,784.
    for (qint64 done = 0; done < size;) {
        const qint64 block = qMin<qint64>(size - done, 4 << 20);
        file.write(Payload(block, ++seed));
        done += block;
    }
    return path;
}

// Arvid and Brana signed in, with a room between them open on both sides; Brana's
// received files go to a folder of the test.
struct FileRoom
{
    SServer server;
    TestDir files;    // what Arvid sends
    TestDir received; // Brana's received-files folder
    SClient arvid, brana;
    // Only Arvid's side of the room is kept; Brana's is looked up each time through Hers().
    CChatRoom* his = nullptr;
    CChatDlg* hisWindow = nullptr;

    // Returns false at the first step that fails, leaving his and hisWindow null if it stops
    // before they are set.
    bool Open(const SRV::SServerConfig& config = devtest::TestConfig())
    {
        if (!server.Start(Company(), config))
            return false;
        brana.data.m_setting.m_bTalkPopup = true;
        if (!arvid.Login(server, "arvid") || !brana.Login(server, "brana"))
            return false;
        // The trailing slash is part of the stored folder; received files are then expected at
        // QDir(received.Path()).filePath(name).
        brana.data.m_setting.m_strSendFilePath = received.Path() + QLatin1Char('/');
        for (SClient* client : {&arvid, &brana})
            client->window->Session().Files().SetTimings(FastTransfers());
        // Double-clicking node U002 in Arvid's chart is what makes the room; Open then waits for
        // his session to list it.
        emit arvid.Org()->userDoubleClicked(arvid.Node(arvid.Org(), QStringLiteral("U002")));
        if (!WaitUntil([&] { return !arvid.window->Session().Rooms().empty(); }))
            return false;
        // His session had no room before, so the first one is the one just made.
        his = arvid.window->Session().Rooms()[0].get();
        hisWindow = ChatWindow(his);
        // Ready only once his window shows, the room is loaded and it has members.
        return hisWindow && WaitUntil([&] {
                   return hisWindow->isVisible() && his->Loaded() && !his->MemberKeys().isEmpty();
               });
    }
    // Null until Brana's session lists a room; callers either wait on it or pass the null on to
    // Line or ChatWindow.
    CChatRoom* Hers() const
    {
        const auto& rooms = brana.window->Session().Rooms();
        return rooms.empty() ? nullptr : rooms[0].get();
    }
    // The file line of a room with that name, or null.
    static const SChatLine* Line(CChatRoom* room, const QString& name)
    {
        // Only file lines match, sent or received, and the first one with that name wins, so file
        // names within one test must differ.
        if (!room)
            return nullptr;
        for (const SChatLine& line : room->Lines())
            if ((line.kind == SChatLine::EKind::FileSend || line.kind == SChatLine::EKind::FileRev) &&
                line.fileName == name)
                return &line;
        return nullptr;
    }
    // Brana presses a button of the file item in her window.
    bool Press(const QString& name, int link)
    {
        // Returns false when her line, window or transcript item is missing, so callers can ASSERT
        // on it instead of dereferencing null.
        const SChatLine* line = Line(Hers(), name);
        CChatDlg* window = ChatWindow(Hers());
        if (!line || !window)
            return false;
        // The transcript item is found by the line's number text, not by its file name.
        const COChatView::CHATITEM* item = window->Transcript()->FindFile(line->numberText);
        if (!item)
            return false;
        window->FileLinkClicked(link, item);
        return true;
    }
    bool Done(CChatRoom* room, const QString& name, int boundMs = 60000) const
    {
        // A line that never appears times out to false just like one that never reaches Done; the
        // bound defaults to 60 s.
        return WaitUntil(
            [&] {
                const SChatLine* line = Line(room, name);
                return line && line->fileState == SChatLine::EFileState::Done;
            },
            boundMs);
    }
};

TEST(FilesWithServer, SeveralFilesChosenWithTheButtonReachTheColleagueByteForByte)
{
    FileRoom room;
    ASSERT_TRUE(room.Open());
    // A file of exactly one chunk, an empty one, one under 1,000 bytes and one of
    // several chunks with a short last one.
    const struct
    {
        const char* name;
        qsizetype size;
    } cases[] = {
        {"one chunk.bin", 61440}, {"empty.txt", 0}, {"tiny.txt", 999}, {"report.pdf", 61440 * 3 + 17}};
    QStringList paths;
    for (const auto& c : cases)
        paths << room.files.Write(QString::fromLatin1(c.name), Payload(c.size, quint32(c.size + 1)));
    // The chooser is replaced so the FILE button returns all four paths at once without a dialog.
    room.hisWindow->SetFileChooser([&] { return paths; });
    room.hisWindow->ButtonClicked(CChatDlg::kFile);

    // Cases are checked in order, and each offer is accepted only after his upload of that file
    // has finished.
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(room.Done(room.his, name)) << "his upload finishes";
        ASSERT_TRUE(WaitUntil([&] { return FileRoom::Line(room.Hers(), name) != nullptr; }))
            << "she is offered the file";
        const SChatLine* offered = FileRoom::Line(room.Hers(), name);
        EXPECT_EQ(offered->fileState, SChatLine::EFileState::Offered);
        // The offered size travels as text, "0" for the empty file.
        EXPECT_EQ(offered->fileSize, QString::number(c.size));
        ASSERT_TRUE(room.Press(name, CChatPainter::kLinkAccept));
        ASSERT_TRUE(room.Done(room.Hers(), name));
        const SChatLine* got = FileRoom::Line(room.Hers(), name);
        EXPECT_EQ(got->filePath, QDir(room.received.Path()).filePath(name));
        // Even the empty file must end at "100.00%", stored as 10000 hundredths of a percent.
        EXPECT_EQ(got->fileStatus, "100.00%");
        EXPECT_EQ(got->filePercentX100, 10000);
        EXPECT_TRUE(SameFile(got->filePath, room.files.Path(name)));
        EXPECT_FALSE(QFileInfo(got->filePath).isExecutable()) << "a received file is never executable";
        // No .part file may be left beside a finished download.
        EXPECT_FALSE(QFileInfo::exists(got->filePath + QStringLiteral(".part")));
    }
}

TEST(FilesWithServer, AFileReceivedTwiceTakesAFreeName)
{
    FileRoom room;
    ASSERT_TRUE(room.Open());
    // Both plan.txt and plan(1).txt already exist, so the incoming plan.txt must land as
    // plan(2).txt while the two old files keep their contents.
    room.received.Write(QStringLiteral("plan.txt"), "kept");
    room.received.Write(QStringLiteral("plan(1).txt"), "kept too");
    const QString path = room.files.Write(QStringLiteral("plan.txt"), Payload(5000, 3));
    room.hisWindow->SendFiles({path});
    ASSERT_TRUE(
        WaitUntil([&] { return FileRoom::Line(room.Hers(), QStringLiteral("plan.txt")) != nullptr; }));
    ASSERT_TRUE(room.Press(QStringLiteral("plan.txt"), CChatPainter::kLinkAccept));
    // The wait looks for the line under its new name, so the line's file name has to follow the
    // name actually stored.
    ASSERT_TRUE(WaitUntil([&] {
        const SChatLine* line = FileRoom::Line(room.Hers(), QStringLiteral("plan(2).txt"));
        return line && line->fileState == SChatLine::EFileState::Done;
    }));
    EXPECT_TRUE(SameFile(room.received.Path(QStringLiteral("plan(2).txt")), path));
    EXPECT_EQ(TestDir::Read(room.received.Path(QStringLiteral("plan.txt"))), "kept");
    EXPECT_EQ(TestDir::Read(room.received.Path(QStringLiteral("plan(1).txt"))), "kept too");
}

TEST(FilesWithServer, TwoHundredMegabytesArriveWhole)
{
    FileRoom room;
    ASSERT_TRUE(room.Open());
    // 200,000,000 bytes is 47 full 4 MiB blocks plus one of 2,867,712; both waits below allow 120
    // s instead of the default bound.
    const QString path = WriteLargeFile(room.files.Path(QStringLiteral("video.mp4")), 200LL * 1000 * 1000);
    ASSERT_FALSE(path.isEmpty());
    room.hisWindow->SendFiles({path});
    ASSERT_TRUE(WaitUntil([&] { return FileRoom::Line(room.Hers(), QStringLiteral("video.mp4")) != nullptr; },
                          120000));
    ASSERT_TRUE(room.Press(QStringLiteral("video.mp4"), CChatPainter::kLinkAccept));
    ASSERT_TRUE(room.Done(room.Hers(), QStringLiteral("video.mp4"), 120000));
    EXPECT_TRUE(SameFile(room.received.Path(QStringLiteral("video.mp4")), path));
}

TEST(FilesWithServer, FilesDroppedOnTheWindowOrOnAColleagueAreSent)
{
    FileRoom room;
    ASSERT_TRUE(room.Open());
    const QString dropped = room.files.Write(QStringLiteral("dropped.txt"), Payload(3000, 5));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dropped)});
    // The drop lands at (50, 50) in his window; only his upload finishing is checked.
    ASSERT_TRUE(Drop(room.hisWindow, &mime, QPoint(50, 50)));
    EXPECT_TRUE(room.Done(room.his, QStringLiteral("dropped.txt")));

    // On Corin in the chart: no room with him yet, so one is made and the file follows.
    SClient corin;
    // Corin logs in only after the room with Brana exists, so the drop on node U003 has to make a
    // new room.
    ASSERT_TRUE(corin.Login(room.server, "corin"));
    const QString forCorin = room.files.Write(QStringLiteral("for corin.txt"), Payload(2000, 6));
    emit room.arvid.Org()->filesDropped(room.arvid.Node(room.arvid.Org(), QStringLiteral("U003")),
                                        {forCorin});
    // Any room in Corin's session holding the file's line counts, since which index it gets is not
    // fixed.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& r : corin.window->Session().Rooms())
            if (FileRoom::Line(r.get(), QStringLiteral("for corin.txt")))
                return true;
        return false;
    }));
}

TEST(FilesWithServer, AnOfferedNameIsNeverAPath)
{
    FileRoom room;
    ASSERT_TRUE(room.Open());
    const QString path = room.files.Write(QStringLiteral("x"), Payload(4000, 8));
    room.hisWindow->SendFiles({path});
    ASSERT_TRUE(WaitUntil([&] { return FileRoom::Line(room.Hers(), QStringLiteral("x")) != nullptr; }));
    // The genuine offer is copied so its key, sender, address and port can be reused under the
    // forged names.
    const SChatLine offer = *FileRoom::Line(room.Hers(), QStringLiteral("x"));
    CRoomFiles& files = room.brana.window->Session().Files();
    // The same file offered again under names that try to leave the folder.
    const struct
    {
        const char* offered;
        const char* number;
        const char* stored;
    } cases[] = {{"../../x", "9001", "x"}, {"a/b", "9002", "b"}, {"..\\..\\evil.sh", "9003", "evil.sh"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        COM_TXT::SFileItem item;
        item.received = true;
        item.NAME = QString::fromUtf8(c.offered);
        item.SIZE = offer.fileSize;
        item.FILEKEY = offer.fileKey;
        item.SENDER = offer.senderKey;
        item.ROOMKEY = room.Hers()->RoomKey();
        item.IP = offer.fileIp;
        item.PORT = offer.filePort;
        item.NUMBER = QString::fromLatin1(c.number);
        // The forged item is handed to Offered directly, as if it had come from the server.
        files.Offered(item);
        ASSERT_NE(room.Hers()->FileLine(item.NUMBER), nullptr);
        QString error;
        ASSERT_TRUE(files.Receive(item.ROOMKEY, item.NUMBER, QString(), &error)) << error.toStdString();
        ASSERT_TRUE(WaitUntil(
            [&] { return room.Hers()->FileLine(item.NUMBER)->fileState == SChatLine::EFileState::Done; }));
        const QString stored = room.Hers()->FileLine(item.NUMBER)->filePath;
        // The stored file's folder must be exactly the received folder, neither a parent nor a
        // subfolder.
        EXPECT_EQ(QFileInfo(stored).absolutePath(), QFileInfo(room.received.Path()).absoluteFilePath());
        // Only the start of the name is checked, because a taken name gets a suffix such as (1);
        // baseName also drops the extension, so "evil.sh" matches any name beginning with "evil".
        EXPECT_TRUE(
            QFileInfo(stored).fileName().startsWith(QFileInfo(QString::fromLatin1(c.stored)).baseName()))
            << stored.toStdString();
        EXPECT_TRUE(SameFile(stored, path));
    }
}

TEST(FilesWithServer, ADroppedFileConnectionResumesToACorrectFile)
{
    FileRoom room;
    ASSERT_TRUE(room.Open());
    // 20,000,000 bytes, large enough to have a halfway point to wait for.
    const QString path = WriteLargeFile(room.files.Path(QStringLiteral("dump.bin")), 20LL * 1000 * 1000);
    room.hisWindow->SendFiles({path});

    // Halfway through his upload the server drops the file connection.
    ASSERT_TRUE(WaitUntil([&] {
        const SChatLine* line = FileRoom::Line(room.his, QStringLiteral("dump.bin"));
        // 5000 hundredths is 50.00%.
        return line && line->filePercentX100 >= 5000;
    }));
    // The cut must report more than zero streams, or the resume below would prove nothing.
    EXPECT_GT(room.server->Messenger().DropFileStreams(), 0);
    ASSERT_TRUE(room.Done(room.his, QStringLiteral("dump.bin")));

    // And halfway through her download.
    ASSERT_TRUE(
        WaitUntil([&] { return FileRoom::Line(room.Hers(), QStringLiteral("dump.bin")) != nullptr; }));
    ASSERT_TRUE(room.Press(QStringLiteral("dump.bin"), CChatPainter::kLinkAccept));
    ASSERT_TRUE(WaitUntil([&] {
        const SChatLine* line = FileRoom::Line(room.Hers(), QStringLiteral("dump.bin"));
        return line && line->filePercentX100 >= 5000;
    }));
    EXPECT_GT(room.server->Messenger().DropFileStreams(), 0);
    ASSERT_TRUE(room.Done(room.Hers(), QStringLiteral("dump.bin")));
    EXPECT_TRUE(SameFile(room.received.Path(QStringLiteral("dump.bin")), path));
}

TEST(FilesWithServer, ADeclinedOfferFetchesNothingAndCanBeReceivedLater)
{
    FileRoom room;
    ASSERT_TRUE(room.Open());
    const QString path = room.files.Write(QStringLiteral("later.txt"), Payload(7000, 9));
    room.hisWindow->SendFiles({path});
    ASSERT_TRUE(
        WaitUntil([&] { return FileRoom::Line(room.Hers(), QStringLiteral("later.txt")) != nullptr; }));
    // Refusing leaves the line Stopped and writes no file; the same line's accept link later
    // fetches it.
    ASSERT_TRUE(room.Press(QStringLiteral("later.txt"), CChatPainter::kLinkRefuse));
    EXPECT_EQ(FileRoom::Line(room.Hers(), QStringLiteral("later.txt"))->fileState,
              SChatLine::EFileState::Stopped);
    EXPECT_FALSE(QFileInfo::exists(room.received.Path(QStringLiteral("later.txt"))));
    // "Receive again".
    ASSERT_TRUE(room.Press(QStringLiteral("later.txt"), CChatPainter::kLinkAccept));
    ASSERT_TRUE(room.Done(room.Hers(), QStringLiteral("later.txt")));
    EXPECT_TRUE(SameFile(room.received.Path(QStringLiteral("later.txt")), path));
}

// The server takes no file above its limit and says nothing: the sender is told once
// the answer is overdue, and the offer is forgotten.
TEST(FilesWithServer, AnOfferTheServerDoesNotAnswerIsReported)
{
    FileRoom room;
    SRV::SServerConfig config = devtest::TestConfig();
    // With a limit of 1000, big.bin (1001 bytes) is over it and small.bin (exactly 1000) is at it.
    config.maxFileBytes = 1000;
    ASSERT_TRUE(room.Open(config));
    CChatRoom* his = room.his;
    CRoomFiles& files = room.arvid.window->Session().Files();
    // The answer deadline is cut to 300 ms so the overdue report comes quickly.
    files.SetOfferAnswerMs(300);
    QSignalSpy problems(&files, &CRoomFiles::problem);
    const QStringList refused =
        files.Offer(his->RoomKey(), {room.files.Write(QStringLiteral("big.bin"), Payload(1001)),
                                     room.files.Write(QStringLiteral("small.bin"), Payload(1000))});
    // Neither file is refused locally: the limit lives only on the server.
    EXPECT_TRUE(refused.isEmpty());
    ASSERT_TRUE(room.Done(his, QStringLiteral("small.bin"))) << "the file at the limit goes";
    // The problem may already have been emitted before wait starts, hence the isEmpty check first.
    ASSERT_TRUE(!problems.isEmpty() || problems.wait(5000));
    // The signal's second argument is the text: the file name, then ": Canceled".
    EXPECT_EQ(problems.first().at(1).toString(), QStringLiteral("big.bin: Canceled"));
    EXPECT_EQ(files.WaitingOffers(), 0);
    EXPECT_EQ(FileRoom::Line(his, QStringLiteral("big.bin")), nullptr);
}

TEST(FilesWithServer, WhatCannotBeSentIsSaidAndNothingIsOffered)
{
    FileRoom room;
    ASSERT_TRUE(room.Open());
    CRoomFiles& files = room.arvid.window->Session().Files();
    // A missing file and the folder itself (Path() with no name) are both refused on the spot, one
    // message each.
    const QStringList refused =
        files.Offer(room.his->RoomKey(), {room.files.Path(QStringLiteral("missing.txt")), room.files.Path()});
    ASSERT_EQ(refused.size(), 2);
    // Each message begins with the file's name and ": ".
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("missing.txt: ")));
    EXPECT_EQ(files.WaitingOffers(), 0);
}

} // namespace
