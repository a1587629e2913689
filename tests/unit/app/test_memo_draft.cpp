// A memo being written, without its window: recipients from colleagues and departments,
// the attachment checks when an upload key arrives, which answers are taken at all, and
// the memo request that goes out.
#include "app/CMainData.h"
#include "app/CMemoDraft.h"
#include "protocol/CXmlWork.h"
#include "support/CReceiver.h"

#include "support/QtPrinters.h"
#include "support/QuietMessageLog.h"
#include "support/TestDirs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using EAttach = CMemoDraft::EAttach;

namespace {

// Sales (D1) has Ann and Bo and the sub-department East (D1a) with Cy and Ann again;
// East has West (D1b) with Di. The favorites hold a copy of East.
constexpr const char* kCompany = "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/>"
                                 "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"T\"/>"
                                 "<DIR NAME=\"East\" KEY=\"D1a\" PKEY=\"D1\"/>"
                                 "<DIR NAME=\"West\" KEY=\"D1b\" PKEY=\"D1a\"/>"
                                 "<DIR NAME=\"Other\" KEY=\"D2\" PKEY=\"T\"/>"
                                 "<DIRFAV NAME=\"East\" KEY=\"D1a\" PKEY=\"-1\"/>"
                                 "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" POSITION=\"Lead\"/>"
                                 "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\"/>"
                                 "<ITEM NAME=\"Cy\" KEY=\"U3\" PKEY=\"D1a\"/>"
                                 "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1a\" POSITION=\"Lead\"/>"
                                 "<ITEM NAME=\"Di\" KEY=\"U4\" PKEY=\"D1b\"/>"
                                 "<ITEM NAME=\"Ed\" KEY=\"U5\" PKEY=\"D2\"/>";

// Members are built in declaration order; the draft keeps a reference to the directory, and work
// writes the memo requests.
struct SDraft
{
    TestDir dir;
    CMainData data;
    COM_TXT::CXmlWork work{&data};
    CMemoDraft draft{data.m_directory};

    SDraft()
    {
        // The own key U0 becomes SENDUSERKEY in every memo request.
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        CReceiver(data).Job(
            QStringLiteral(
                "<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">%1</USERLIST></USER></XML>")
                .arg(QLatin1String(kCompany)));
    }
    // A file of this size that takes no room on the disk.
    QString Sparse(const QString& name, qint64 size)
    {
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a value;
        // the file closes when QFile goes out of scope.
        const QString path = dir.Path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size)) << name.toStdString() << " " << size;
        return path;
    }
    // Asks for a key and answers it, as the server would.
    EAttach Attach(const QString& path, const QString& token = QStringLiteral("T"))
    {
        // KeyArrived takes an answer only for a path requested before, so both calls are made in
        // this order.
        draft.KeyRequested(path);
        return draft.KeyArrived(token, path);
    }
    TreeCtrlItem* Department(const char* key)
    {
        return data.m_directory.FindDepartment(QString::fromLatin1(key));
    }
};

// Turns a result into its name, so EXPECT_STREQ prints readable text on failure; "?" for any value
// outside the enumeration.
const char* Name(EAttach result)
{
    switch (result) {
    case EAttach::Added:
        return "Added";
    case EAttach::Renewed:
        return "Renewed";
    case EAttach::NotAsked:
        return "NotAsked";
    case EAttach::Missing:
        return "Missing";
    case EAttach::TooMany:
        return "TooMany";
    case EAttach::TooLarge:
        return "TooLarge";
    }
    return "?";
}

TEST(MemoDraftAttachments, SizeLimitAtBelowAndAbove)
{
    // 4 GiB is 4294967296, exactly 2^32, so kept to 32 bits this size becomes 0, and the next
    // row's becomes 1000.
    constexpr qint64 kGiB4 = qint64(4) * 1024 * 1024 * 1024;
    struct SRow
    {
        const char* name;
        qint64 size;
        EAttach expected;
    };
    const SRow rows[] = {
        {"empty file", 0, EAttach::Added},
        {"one byte below the limit", 102399999, EAttach::Added},
        {"exactly the limit", 102400000, EAttach::Added},
        {"one byte over the limit", 102400001, EAttach::TooLarge},
        {"4 GiB", kGiB4, EAttach::TooLarge},
        // Read as 32 bits this would look like a small file.
        {"4 GiB and 1000 bytes", kGiB4 + 1000, EAttach::TooLarge},
    };
    // A fresh draft per row, so each size is checked against an empty attachment list.
    for (const SRow& row : rows) {
        SDraft d;
        const QString path = d.Sparse(QStringLiteral("f.bin"), row.size);
        EXPECT_STREQ(Name(d.Attach(path, QStringLiteral("K"))), Name(row.expected)) << row.name;
        const bool added = row.expected == EAttach::Added;
        // A refused file is not kept in the list.
        ASSERT_EQ(d.draft.Attachments().size(), added ? 1 : 0) << row.name;
        if (added) {
            const CMemoDraft::SAttachment& file = d.draft.Attachments().front();
            EXPECT_EQ(file.name, QStringLiteral("f.bin")) << row.name;
            EXPECT_EQ(file.path, path) << row.name;
            EXPECT_EQ(file.size, row.size) << row.name;
            // The size text is the plain byte count, for example "102400000".
            EXPECT_EQ(file.sizeText, QString::number(row.size)) << row.name;
            EXPECT_EQ(file.token, QStringLiteral("K")) << row.name;
            // No file key exists until SetFileKeys records an upload's result.
            EXPECT_TRUE(file.fileKey.isEmpty()) << row.name;
        }
    }
}

TEST(MemoDraftAttachments, CountComesFirstThenPresenceThenSize)
{
    struct SRow
    {
        const char* name;
        int before;       // files attached already
        const char* what; // "file", "missing", "folder", "large"
        EAttach expected;
    };
    const SRow rows[] = {
        {"fifth file", 4, "file", EAttach::Added},
        {"sixth file", 5, "file", EAttach::TooMany},
        {"sixth, missing", 5, "missing", EAttach::TooMany},
        {"sixth, too large", 5, "large", EAttach::TooMany},
        {"missing file", 0, "missing", EAttach::Missing},
        {"a folder", 0, "folder", EAttach::Missing},
        {"too large", 0, "large", EAttach::TooLarge},
    };
    for (const SRow& row : rows) {
        SDraft d;
        // The earlier files are attached the normal way to reach the wanted count.
        for (int i = 0; i < row.before; ++i)
            ASSERT_EQ(d.Attach(d.dir.Write(QStringLiteral("a%1.txt").arg(i), "abc")), EAttach::Added);
        QString path;
        const QString what = QString::fromLatin1(row.what);
        if (what == u"file")
            path = d.dir.Write(QStringLiteral("new.txt"), "x");
        else if (what == u"missing")
            path = d.dir.Path(QStringLiteral("gone.txt"));
        else if (what == u"folder") {
            path = d.dir.Path(QStringLiteral("sub"));
            QDir().mkpath(path);
        } else
            path = d.Sparse(QStringLiteral("big.bin"), 102400001);
        // With five files present, the sixth is refused as TooMany even when missing or too large,
        // so the count is checked first; a folder counts as missing.
        EXPECT_STREQ(Name(d.Attach(path)), Name(row.expected)) << row.name;
        EXPECT_EQ(d.draft.Attachments().size(), row.before + (row.expected == EAttach::Added ? 1 : 0))
            << row.name;
        // The answer was used up whether the file was added or refused.
        EXPECT_EQ(d.draft.RequestedCount(), 0) << row.name; // the answer was used up either way
    }
}

TEST(MemoDraftAttachments, OnlyAnswersForRequestedPathsAreTaken)
{
    SDraft d;
    const QString mine = d.dir.Write(QStringLiteral("mine.txt"), "abc");
    const QString other = d.dir.Write(QStringLiteral("other.txt"), "secret");

    // Nothing asked: an answer naming any file on this computer is ignored.
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("K"), other), EAttach::NotAsked);
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("K"), QStringLiteral("/etc/passwd")), EAttach::NotAsked);

    d.draft.KeyRequested(mine);
    // An answer for another path is ignored and leaves the request for mine waiting, which the
    // next line then uses.
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("K"), other), EAttach::NotAsked);
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("K1"), mine), EAttach::Added);
    // The request is done: the same answer again adds nothing.
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("K2"), mine), EAttach::NotAsked);
    ASSERT_EQ(d.draft.Attachments().size(), 1);
    // The token of the first accepted answer is kept.
    EXPECT_EQ(d.draft.Attachments()[0].token, QStringLiteral("K1"));

    // Chosen twice, answered twice.
    d.draft.KeyRequested(mine);
    d.draft.KeyRequested(mine);
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("K3"), mine), EAttach::Added);
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("K4"), mine), EAttach::Added);
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("K5"), mine), EAttach::NotAsked);
    EXPECT_EQ(d.draft.Attachments().size(), 3);
}

TEST(MemoDraftAttachments, DroppedPathLengthLimit)
{
    const QString base = QStringLiteral("/tmp/");
    struct SRow
    {
        int length;
        bool fits;
    };
    for (const SRow& row : {SRow{0, false}, SRow{259, true}, SRow{260, true}, SRow{261, false}}) {
        // The path is padded with 'a' to the exact length; length 0 is the empty string.
        const QString path = row.length ? base + QString(row.length - base.size(), u'a') : QString();
        ASSERT_EQ(path.size(), row.length);
        EXPECT_EQ(CMemoDraft::DroppedPathFits(path), row.fits) << row.length;
    }
}

TEST(MemoDraftRecipients, DuplicatesAndDepartmentsEachOnce)
{
    SDraft d;
    // A key already present is refused whatever its text, and so is an empty key.
    EXPECT_TRUE(d.draft.AddRecipient(QStringLiteral("U2"), QStringLiteral("Bo")));
    EXPECT_FALSE(d.draft.AddRecipient(QStringLiteral("U2"), QStringLiteral("Bo again")));
    EXPECT_FALSE(d.draft.AddRecipient(QString(), QStringLiteral("nobody")));
    // Ann is placed twice; her second placement adds nothing either.
    QList<TreeCtrlItem*> ann;
    d.data.m_directory.CollectPlacements(QStringLiteral("U1"), ann);
    ASSERT_EQ(ann.size(), 2);
    // AddNode returns how many people it added: Ann's second placement adds 0.
    EXPECT_EQ(d.draft.AddNode(*ann[0]), 1);
    EXPECT_EQ(d.draft.AddNode(*ann[1]), 0);
    EXPECT_EQ(d.draft.RecipientKeys(), (QStringList{"U2", "U1"}));

    // Sales down through East and West: every person once, the ones there already not again.
    ASSERT_NE(d.Department("D1"), nullptr);
    // D1 with East and West holds U1, U2, U3, U1 again and U4; U1 and U2 are there already, so 2
    // are added, in tree order.
    EXPECT_EQ(d.draft.AddNode(*d.Department("D1")), 2);
    EXPECT_EQ(d.draft.RecipientKeys(), (QStringList{"U2", "U1", "U3", "U4"}));
    EXPECT_EQ(d.draft.RecipientTexts(), (QStringList{"Bo", "Ann", "Cy", "Di"}));
    // Every member of East is already a recipient.
    EXPECT_EQ(d.draft.AddNode(*d.Department("D1a")), 0);
    // Every key is followed by ",", the last one too.
    EXPECT_EQ(d.draft.RecipientsText(), QStringLiteral("U2,U1,U3,U4,"));

    // Removal is by row; after it three rows remain, so row 3 is out of range.
    EXPECT_TRUE(d.draft.RemoveRecipient(0));
    EXPECT_FALSE(d.draft.RemoveRecipient(3));
    EXPECT_EQ(d.draft.RecipientsText(), QStringLiteral("U1,U3,U4,"));
}

TEST(MemoDraftRecipients, FavoritesCopyOfADepartmentBringsItsPeople)
{
    SDraft d;
    // The copy under favorites stands for East wherever it is: Cy, Ann and Di.
    QList<TreeCtrlItem*> copies;
    d.data.m_directory.CollectDepartments(QStringLiteral("D1a"), copies);
    const TreeCtrlItem* favorite = nullptr;
    // The favorites copy is the one whose parent key is "-1".
    for (const TreeCtrlItem* node : std::as_const(copies))
        if (node->PKEY == u"-1")
            favorite = node;
    ASSERT_NE(favorite, nullptr);
    // East's own people come in row order, Cy then Ann, then West's Di.
    EXPECT_EQ(d.draft.AddNode(*favorite), 3);
    EXPECT_EQ(d.draft.RecipientKeys(), (QStringList{"U3", "U1", "U4"}));
}

TEST(MemoDraftRecipients, ChipTextComesFromTheGivenFormat)
{
    SDraft d;
    // The formatter given to the constructor makes the chip text, here name and position.
    CMemoDraft draft(d.data.m_directory, [](const TreeCtrlItem& node) {
        return node.NAME + QStringLiteral(" / ") + node.POSITION;
    });
    EXPECT_EQ(draft.AddNode(*d.data.m_directory.FindUser(QStringLiteral("U1"))), 1);
    EXPECT_EQ(draft.RecipientTexts(), QStringList{QStringLiteral("Ann / Lead")});
}

TEST(MemoDraftSend, RequestsWrittenOut)
{
    struct SRow
    {
        const char* name;
        QStringList keys;
        QString body;
        QList<QPair<QString, QString>> files; // name and file key (empty: upload failed)
        QString expected;
    };
    const SRow rows[] = {
        {"two recipients, no attachments: the last chosen leads",
         {"U2", "U3"},
         QStringLiteral("Hello"),
         {},
         QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n"
                        "<MEMOSENDDATA USERKEY=\"U3,U2,\" SENDUSERKEY=\"U0\">Hello</MEMOSENDDATA>\r\n"
                        "</ALARM></XML>")},
        {"markup in the body is text",
         {"U2"},
         QStringLiteral("a <b>x</b> & \"q\""),
         {},
         QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n"
                        "<MEMOSENDDATA USERKEY=\"U2,\" SENDUSERKEY=\"U0\">a &lt;b&gt;x&lt;/b&gt; &amp; \"q\""
                        "</MEMOSENDDATA>\r\n</ALARM></XML>")},
        {"uploaded files follow the memo, in row order",
         {"U2"},
         QStringLiteral("see"),
         {{"a.txt", "FK1"}, {"b.png", "FK2"}},
         QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n"
                        "<MEMOSENDDATA USERKEY=\"U2,\" SENDUSERKEY=\"U0\">see</MEMOSENDDATA>\r\n"
                        "<FILE FILEKEY=\"FK1\" SIZE=\"3\">a.txt</FILE>\r\n"
                        "<FILE FILEKEY=\"FK2\" SIZE=\"3\">b.png</FILE>\r\n</ALARM></XML>")},
        {"a file without its key is left out",
         {"U2"},
         QStringLiteral("see"),
         {{"a.txt", ""}, {"b.png", "FK2"}},
         QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n"
                        "<MEMOSENDDATA USERKEY=\"U2,\" SENDUSERKEY=\"U0\">see</MEMOSENDDATA>\r\n"
                        "<FILE FILEKEY=\"FK2\" SIZE=\"3\">b.png</FILE>\r\n</ALARM></XML>")},
    };
    for (const SRow& row : rows) {
        SDraft d;
        // Keys double as their texts.
        for (const QString& key : row.keys)
            d.draft.AddRecipient(key, key);
        QList<int> uploaded;
        QStringList fileKeys;
        for (const auto& [name, fileKey] : row.files) {
            // Every file holds "abc", which is why every FILE element carries SIZE "3".
            ASSERT_EQ(d.Attach(d.dir.Write(name, "abc")), EAttach::Added);
            // The rows are 0, 1, … in the order the files were attached.
            uploaded << int(uploaded.size());
            fileKeys << fileKey;
        }
        d.draft.SetFileKeys(uploaded, fileKeys);
        // The keys appear in reverse order of choosing, and <, > and & in the body are escaped
        // while quotes stay.
        EXPECT_EQ(d.draft.SendRequest(d.work, row.body), row.expected) << row.name;
    }
}

TEST(MemoDraftSend, FailedUploadsAreNamedAndOnlyTheyGoAgain)
{
    SDraft d;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        ASSERT_EQ(d.Attach(d.dir.Write(QString::fromLatin1(name), "abc"),
                           QStringLiteral("T-") + QString::fromLatin1(name)),
                  EAttach::Added);
    QList<int> rows;
    // The rows of the draft that need uploading are written into rows, here all three.
    QList<SMemoUploadItem> items = d.draft.UploadItems(&rows);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(rows, (QList<int>{0, 1, 2}));
    EXPECT_EQ(items[1].name, QStringLiteral("b.txt"));
    EXPECT_EQ(items[1].token, QStringLiteral("T-b.txt"));
    EXPECT_EQ(items[1].size, 3);
    EXPECT_EQ(items[1].path, d.dir.Path(QStringLiteral("b.txt")));

    // The second upload failed: the memo cannot go, and the user learns which file.
    d.draft.SetFileKeys(rows, {QStringLiteral("FA"), QString(), QStringLiteral("FC")});
    EXPECT_EQ(d.draft.FilesWithoutKey(), QStringList{QStringLiteral("b.txt")});

    // Its upload key is used up: it waits for a fresh one, which renews the row
    // rather than adding the file again.
    EXPECT_EQ(d.draft.FilesToRenew(), QStringList{d.dir.Path(QStringLiteral("b.txt"))});
    // A renewal is also taken only after its key is requested.
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("T2"), d.dir.Path(QStringLiteral("b.txt"))),
              EAttach::NotAsked);
    d.draft.KeyRequested(d.dir.Path(QStringLiteral("b.txt")));
    // The failed file's row gets the new token instead of a second row.
    EXPECT_EQ(d.draft.KeyArrived(QStringLiteral("T2"), d.dir.Path(QStringLiteral("b.txt"))),
              EAttach::Renewed);
    EXPECT_EQ(d.draft.Attachments().size(), 3);
    EXPECT_TRUE(d.draft.FilesToRenew().isEmpty());

    // Another try uploads only that one, with the fresh key; a removed row takes its
    // place with it.
    items = d.draft.UploadItems(&rows);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(rows, QList<int>{1});
    EXPECT_EQ(items[0].token, QStringLiteral("T2"));
    // Removing row 1 drops the failed file, so nothing is left to upload.
    EXPECT_TRUE(d.draft.RemoveAttachment(1));
    EXPECT_TRUE(d.draft.FilesWithoutKey().isEmpty());
    EXPECT_TRUE(d.draft.UploadItems(&rows).isEmpty());
    EXPECT_TRUE(rows.isEmpty());
    d.draft.AddRecipient(QStringLiteral("U2"), QStringLiteral("Bo"));
    // The memo carries the two files that have keys, in row order.
    EXPECT_EQ(d.draft.SendRequest(d.work, QStringLiteral("x")),
              QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n"
                             "<MEMOSENDDATA USERKEY=\"U2,\" SENDUSERKEY=\"U0\">x</MEMOSENDDATA>\r\n"
                             "<FILE FILEKEY=\"FA\" SIZE=\"3\">a.txt</FILE>\r\n"
                             "<FILE FILEKEY=\"FC\" SIZE=\"3\">c.txt</FILE>\r\n</ALARM></XML>"));
}

} // namespace
