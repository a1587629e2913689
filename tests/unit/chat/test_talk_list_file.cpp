// HRlist.dat: the saved talk list, read from files written by hand from the layout.
#include "FakeRoomWindow.h"
#include "chat/CListTalkBox.h"
#include "chat/CTalkListFile.h"
#include "directory/CDirectory.h"

#include "support/TestDirs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using ELoad = CTalkListFile::ELoad;
using EParse = CTalkListFile::EParse;

// Returns the raw bytes of a hand-written file from the hrlist fixture folder, so Parse and Load
// see exactly what is stored there.
QByteArray HrList(const char* name)
{
    return Fixture(QStringLiteral("hrlist/") + QString::fromLatin1(name));
}

struct FileFixture
{
    FileFixture()
    {
        // Three directory users U1 to U3, named "Name U1" and so on, let loaded rooms turn member
        // keys into the names checked below.
        for (const char* key : {"U1", "U2", "U3"}) {
            auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("Name ") + QString::fromLatin1(key));
            node->KEY = QString::fromLatin1(key);
            directory.AddUser(std::move(node));
        }
        list.SetOwnKey(QStringLiteral("ME"));
    }
    ELoad Load(const char* fixture)
    {
        // Each load rewrites HRlist.dat inside this fixture's temporary directory and checks it
        // against domain example.com and user me; a file saved for another domain or user loads as
        // OtherUser.
        path = dir.Write(QStringLiteral("HRlist.dat"), HrList(fixture));
        return CTalkListFile::Load(path, list, QStringLiteral("example.com"), QStringLiteral("me"));
    }
    QString Order() const
    {
        // Room keys in list order joined by single spaces, e.g. "R-A R-B R-G", so one comparison
        // checks both which rooms loaded and their order.
        QStringList keys;
        for (int i = 0; i < list.Count(); ++i)
            keys << list.At(i)->ROOMKEY;
        return keys.join(u' ');
    }

    TestDir dir;
    QString path;
    CDirectory directory;
    // list keeps a pointer to directory; declaring directory first means it is built before list
    // and destroyed after it.
    CListTalkBox list{&directory};
};

TEST(TalkListFile, LoadsRoomsOfThisLogin)
{
    FileFixture f;
    ASSERT_EQ(f.Load("basic.dat"), ELoad::Loaded);
    // The status time comes from the file header as stored text, not from any room.
    EXPECT_EQ(f.list.StatusTime(), "1700000000500");
    EXPECT_EQ(f.Order(), "R-A R-B R-G"); // the record without a room key is dropped
    EXPECT_EQ(f.list.RowCount(), 3);

    // R-A is unread, with read 0 and two unread messages, and its three member keys resolve
    // through the directory to names joined by commas without spaces.
    const CListTalkBox::ITEM* a = f.list.Find("R-A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->read, 0);
    EXPECT_EQ(a->unreadCount, 2);
    EXPECT_EQ(a->strMemberNames, "Name U1,Name U2,Name U3");
    EXPECT_EQ(a->memberKeys, (QStringList{"U1", "U2", "U3"}));
    EXPECT_EQ(a->photos.size(), 3);
    EXPECT_EQ(a->LAST_MESSAGE_NUMBER, "41");
    EXPECT_EQ(a->TYPE, "N");
    // "%m-%d %H:%M" of LASTTIME in local time.
    EXPECT_EQ(a->strTimeText,
              QDateTime::fromMSecsSinceEpoch(1700000300000).toString(QStringLiteral("MM-dd HH:mm")));

    const CListTalkBox::ITEM* b = f.list.Find("R-B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->MSG, QString::fromUtf8("hello 안녕"));
    EXPECT_EQ(b->ALIAS, "Team");
    EXPECT_EQ(b->read, 1);

    const CListTalkBox::ITEM* guest = f.list.Find("R-G");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->LASTTIME, "1"); // empty on disk
    EXPECT_EQ(guest->liveGuest, 1);
    // The guest keeps its key G77 in memberKeys, is shown as Visitor and is entered in the list's
    // guest table with type GUEST, while U2 is named from the directory.
    EXPECT_EQ(guest->strMemberNames, "Name U2,Visitor");
    EXPECT_EQ(guest->memberKeys, (QStringList{"U2", "G77"}));
    EXPECT_EQ(f.list.Guests().value("G77").type, "GUEST");
}

TEST(TalkListFile, StringLengthForms)
{
    SCOPED_TRACE("byte length, 0xFF + 16 bits, 0xFF 0xFFFF + 32 bits");
    CTalkListFile::SContents contents;
    // Parse works on bytes alone and fills SContents, with no list or directory involved.
    ASSERT_EQ(CTalkListFile::Parse(HrList("long_strings.dat"), contents), EParse::Ok);
    ASSERT_EQ(contents.rooms.size(), 2);
    // 300 characters exceeds the one-byte length and 0x10000 exceeds the 16-bit one, so these two
    // rooms use the two longer forms named in the trace.
    EXPECT_EQ(contents.rooms[0].MSG, QString(300, u'a'));
    EXPECT_EQ(contents.rooms[1].MSG, QString(0x10000, u'b'));
    // ROOMKEY is read after the long message, so a misread length would shift the key and fail
    // here.
    EXPECT_EQ(contents.rooms[1].ROOMKEY, "R-32");

    // A short text in a longer form than needed reads the same.
    ASSERT_EQ(CTalkListFile::Parse(HrList("wide_form.dat"), contents), EParse::Ok);
    EXPECT_EQ(contents.rooms[0].MSG, "ok");
    EXPECT_EQ(contents.rooms[0].ROOMKEY, "R-W");
}

// The length prefix changes form below 0xFF and below 0xFFFE. Each row is a file written
// by hand: version 7, the text as the domain, an empty user ID and status time, no rooms.
TEST(TalkListFile, StringLengthFormsAtTheirEdges)
{
    // One row per length on either side of each change of form.
    struct LengthRow
    {
        qsizetype length;
        QByteArray prefix; // after the 0xFF and 0xFFFE that open every string
    };
    const LengthRow rows[] = {
        {0, QByteArray("\x00", 1)},
        {0xFE, "\xFE"},
        {0xFF, QByteArray("\xFF\xFF\x00", 3)},
        {0x100, QByteArray("\xFF\x00\x01", 3)},
        {0xFFFD, "\xFF\xFD\xFF"},
        {0xFFFE, QByteArray("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {0xFFFF, QByteArray("\xFF\xFF\xFF\xFF\xFF\x00\x00", 7)},
    };
    // An empty string: the opening bytes every string starts with, followed by the one-byte length
    // 0 as in the first row.
    const QByteArray emptyString("\xFF\xFE\xFF\x00", 4);
    for (const LengthRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "length 0x" << std::hex << row.length);
        // U+C548 is 48 C5 in UTF-16LE.
        const QString text(row.length, QChar(0xC548));
        // Each character becomes its two UTF-16LE bytes, so the prefix counts characters rather
        // than bytes: 0xFE characters take 0x1FC bytes.
        QByteArray units;
        for (qsizetype i = 0; i < row.length; ++i)
            units += "\x48\xC5";
        // Version 7 as four little-endian bytes, the domain, the empty user ID and status time,
        // then four zero bytes read as no rooms.
        const QByteArray file = QByteArray("\x07\x00\x00\x00", 4) + "\xFF\xFE\xFF" + row.prefix + units +
                                emptyString + emptyString + QByteArray(4, '\0');

        CTalkListFile::SContents contents;
        ASSERT_EQ(CTalkListFile::Parse(file, contents), EParse::Ok);
        EXPECT_EQ(contents.domain, text);
        EXPECT_TRUE(contents.userId.isEmpty());
        EXPECT_TRUE(contents.rooms.isEmpty());

        CTalkListFile::SContents written;
        written.version = 7;
        written.domain = text;
        // Serialize of the same contents must rebuild the file exactly, so for each length here
        // the writer has to choose the same prefix form as the row.
        EXPECT_EQ(CTalkListFile::Serialize(written), file);

        // A saved room whose last message has this length loads again.
        FileFixture f;
        // Save then Load into a fresh list checks that each length also survives inside a room
        // record, not only in the header.
        auto item = std::make_unique<CListTalkBox::ITEM>();
        item->ROOMKEY = "R";
        item->MSG = text;
        f.list.Add(std::move(item));
        f.path = f.dir.Path(QStringLiteral("HRlist.dat"));
        ASSERT_TRUE(CTalkListFile::Save(f.path, f.list, "example.com", "me"));
        CListTalkBox reloaded{&f.directory};
        ASSERT_EQ(CTalkListFile::Load(f.path, reloaded, "example.com", "me"), ELoad::Loaded);
        const CListTalkBox::ITEM* room = reloaded.Find("R");
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->MSG, text);
        EXPECT_EQ(room->MSG, text);
    }
}

TEST(TalkListFile, WriterProducesTheLayoutByteForByte)
{
    // Each fixture goes through Parse then Serialize and must come back identical, so every field
    // the reader keeps must be written back in the same place and form.
    for (const char* name : {"basic.dat", "long_strings.dat", "other_user.dat"}) {
        SCOPED_TRACE(name);
        CTalkListFile::SContents contents;
        const QByteArray bytes = HrList(name);
        ASSERT_EQ(CTalkListFile::Parse(bytes, contents), EParse::Ok);
        EXPECT_EQ(CTalkListFile::Serialize(contents), bytes);
    }
}

TEST(TalkListFile, AnotherLoginsFileLoadsNothingAndIsReplaced)
{
    for (const char* name : {"other_user.dat", "other_domain.dat"}) {
        SCOPED_TRACE(name);
        FileFixture f;
        // Setting a status time first shows that loading another login's file clears it rather
        // than merely leaving it unset.
        f.list.SetStatusTime("55");
        EXPECT_EQ(f.Load(name), ELoad::OtherUser);
        EXPECT_EQ(f.list.Count(), 0);
        EXPECT_TRUE(f.list.StatusTime().isEmpty()); // the whole list is asked for
        // The other login's file stays on disk and is not renamed; the next Save overwrites it.
        EXPECT_TRUE(QFileInfo::exists(f.path));

        auto item = std::make_unique<CListTalkBox::ITEM>();
        item->ROOMKEY = "MINE";
        f.list.Add(std::move(item));
        // Saving replaces the foreign file with this login's domain and user and only the room
        // added here.
        ASSERT_TRUE(CTalkListFile::Save(f.path, f.list, "example.com", "me"));
        CTalkListFile::SContents contents;
        ASSERT_EQ(CTalkListFile::Parse(TestDir::Read(f.path), contents), EParse::Ok);
        EXPECT_EQ(contents.domain, "example.com");
        EXPECT_EQ(contents.userId, "me");
        ASSERT_EQ(contents.rooms.size(), 1);
        EXPECT_EQ(contents.rooms[0].ROOMKEY, "MINE");
    }
}

TEST(TalkListFile, OtherVersionsAndDamagedFilesAreKeptAsBad)
{
    for (const char* name : {"version6.dat", "truncated.dat", "huge_count.dat", "huge_length.dat"}) {
        SCOPED_TRACE(name);
        FileFixture f;
        // An older .bad makes way for the newer one.
        f.dir.Write("HRlist.dat.bad", "older");
        // A status time set first shows that a discarded file also clears it.
        f.list.SetStatusTime("55");
        EXPECT_EQ(f.Load(name), ELoad::Discarded);
        EXPECT_EQ(f.list.Count(), 0);
        EXPECT_TRUE(f.list.StatusTime().isEmpty());
        // A damaged or other-version file is moved aside: HRlist.dat is gone and HRlist.dat.bad
        // holds its exact bytes.
        EXPECT_FALSE(QFileInfo::exists(f.path));
        EXPECT_EQ(TestDir::Read(f.path + QStringLiteral(".bad")), HrList(name));
        // The next save writes a good file beside it.
        auto item = std::make_unique<CListTalkBox::ITEM>();
        item->ROOMKEY = "NEW";
        f.list.Add(std::move(item));
        ASSERT_TRUE(CTalkListFile::Save(f.path, f.list, "example.com", "me"));
        CListTalkBox reloaded{&f.directory};
        EXPECT_EQ(CTalkListFile::Load(f.path, reloaded, "example.com", "me"), ELoad::Loaded);
        EXPECT_NE(reloaded.Find("NEW"), nullptr);
        // Saving and loading the new file leaves the .bad copy untouched.
        EXPECT_EQ(TestDir::Read(f.path + QStringLiteral(".bad")), HrList(name));
    }
}

TEST(TalkListFile, NoPrefixOfAFileIsTakenForAWholeOne)
{
    const QByteArray bytes = HrList("basic.dat");
    // Every length from one byte to one short of the whole file must give Corrupt, so a cut-off
    // file never parses as a shorter valid list; length 0 is left to Load, which treats an empty
    // file as Missing.
    for (qsizetype n = 1; n < bytes.size(); ++n) {
        CTalkListFile::SContents contents;
        ASSERT_EQ(CTalkListFile::Parse(bytes.left(n), contents), EParse::Corrupt) << n;
    }
}

TEST(TalkListFile, MissingOrEmptyFileChangesNothing)
{
    FileFixture f;
    f.list.SetStatusTime("55");
    EXPECT_EQ(CTalkListFile::Load(f.dir.Path("none.dat"), f.list, "example.com", "me"), ELoad::Missing);
    const QString empty = f.dir.Write("HRlist.dat", QByteArray());
    // An empty file counts as Missing like an absent one; it stays on disk and the list's status
    // time is unchanged.
    EXPECT_EQ(CTalkListFile::Load(empty, f.list, "example.com", "me"), ELoad::Missing);
    EXPECT_TRUE(QFileInfo::exists(empty));
    EXPECT_EQ(f.list.StatusTime(), "55");
}

TEST(TalkListFile, SaveWritesPrivatelyAndTakesOpenWindowsFromTheirDisplay)
{
    FileFixture f;
    ASSERT_EQ(f.Load("basic.dat"), ELoad::Loaded);
    // The file is removed first, so the next check shows that saving an empty list returns false
    // without creating a file.
    QFile::remove(f.path);
    EXPECT_FALSE(
        CTalkListFile::Save(f.path, CListTalkBox(), "example.com", "me")); // nothing for an empty list
    EXPECT_FALSE(QFileInfo::exists(f.path));

    // R-B gets an open window whose members differ from the loaded ones; Link ties the room item
    // to that window before the item's own fields are changed.
    CRoomWindowRegistry registry(f.list);
    FakeWindowFactory windows(registry);
    FakeRoomWindow* window = windows.Open("R-B");
    window->members = QStringList{"U3", "U1"};
    CListTalkBox::ITEM* b = f.list.Find("R-B");
    ASSERT_NE(b, nullptr);
    IRoomWindow::Link(*b, *window);
    b->MSG = "newer";
    b->SetLastTime("1700000900000");
    b->liveGuest = 0;

    ASSERT_TRUE(CTalkListFile::Save(f.path, f.list, "example.com", "me"));
    EXPECT_EQ(QFile::permissions(f.path),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser); // 0600
    CTalkListFile::SContents contents;
    ASSERT_EQ(CTalkListFile::Parse(TestDir::Read(f.path), contents), EParse::Ok);
    // The status time loaded from basic.dat is written back unchanged.
    EXPECT_EQ(contents.statusTime, "1700000000500");
    ASSERT_EQ(contents.rooms.size(), 3);
    const CTalkListFile::SRecord& a = contents.rooms[0];
    EXPECT_EQ(a.ROOMKEY, "R-A");
    EXPECT_EQ(a.IREAD, "0");
    // Members are saved as keys joined by commas; R-A has no window, so its loaded keys are kept.
    EXPECT_EQ(a.members, "U1,U2,U3");
    EXPECT_EQ(a.unreadCount, 2);
    const CTalkListFile::SRecord& open = contents.rooms[1];
    EXPECT_EQ(open.MSG, "newer");
    EXPECT_EQ(open.LASTTIME, "1700000900000");
    // The open room saves the window's member order U3,U1 and GUESTCHAT 0 from liveGuest, while
    // its alias is kept from the file.
    EXPECT_EQ(open.members, "U3,U1");
    EXPECT_EQ(open.GUESTCHAT, "0");
    EXPECT_EQ(open.ALIAS, "Team");
    EXPECT_EQ(contents.rooms[2].GUESTCHAT, "1"); // no window: as received
    EXPECT_EQ(contents.rooms[2].NAME, "Visitor");
}

} // namespace
