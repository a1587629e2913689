// The received-files folder and the local names of offered files: an offered name is
// another user's text and must never lead a download out of the folder.
#include "app/CReceivedFiles.h"

#include "support/QtPrinters.h"
#include "support/TestDirs.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct NameCase
{
    QString offered;
    QString expected;
};

TEST(ReceivedFiles, OfferedNamesBecomePlainLocalNames)
{
    // Each row covers one way an offered name could reach outside the folder or carry unprintable
    // bytes. Both kinds of separator cut the name to its last component. Names that are only dots
    // or blanks, or that end in a separator, fall back to "file". NUL and control characters are
    // removed. Leading dots are stripped, so "...x.txt" gives "x.txt", while inner dots as in
    // "a..b.txt" stay. The fromUtf8 calls with an explicit length keep an embedded NUL that a
    // plain literal would stop at.
    const NameCase cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../x", "x"},
        {"../../../etc/passwd", "passwd"},
        {"a/b", "b"},
        {"a\\b", "b"},
        {"C:\\Users\\me\\run.sh", "run.sh"},
        {"..", "file"},
        {".", "file"},
        {"", "file"},
        {"   ", "file"},
        {"dir/", "file"},
        {"dir/..", "file"},
        {QString::fromUtf8("a\0b.txt", 7), "ab.txt"},
        {QString::fromUtf8("\0", 1), "file"},
        {QString::fromUtf8("t\tab\x7f\r\n.txt"), "tab.txt"},
        {".hidden", "hidden"},
        {"...x.txt", "x.txt"},
        {"..\\..\\.bashrc", "bashrc"},
        {"a..b.txt", "a..b.txt"},
        {"50%2F50.txt", "50%2F50.txt"}, // decoding is the protocol's, done before
        {QString::fromUtf8("\xED\x95\x9C\xEA\xB8\x80 report.txt"),
         QString::fromUtf8("\xED\x95\x9C\xEA\xB8\x80 report.txt")},
    };
    for (const NameCase& c : cases) {
        // Prints the offered name with any failure, since every row of the loop otherwise reports
        // the same line.
        SCOPED_TRACE(c.offered.toStdString());
        EXPECT_EQ(CReceivedFiles::SafeLocalName(c.offered), c.expected);
    }
    // 300 x's plus ".pdf" must come back as at most 200 UTF-8 bytes that still end in ".pdf", so
    // the shortening has to be taken from the base name rather than from the end.
    const QString longName = CReceivedFiles::SafeLocalName(QString(300, u'x') + ".pdf");
    EXPECT_TRUE(longName.endsWith(".pdf"));
    EXPECT_LE(longName.toUtf8().size(), 200);
}

TEST(ReceivedFiles, PathsStayInsideTheFolder)
{
    TestDir dir;
    // Parent steps, an absolute path, a backslash parent and a step into and back out of a
    // subfolder must all resolve to the single file "x" directly in the folder.
    for (const QString& offered :
         {QString("../../x"), QString("/x"), QString("..\\x"), QString("sub/../x")}) {
        SCOPED_TRACE(offered.toStdString());
        const QString path = CReceivedFiles::LocalPath(dir.Path(), offered);
        EXPECT_EQ(path, dir.Path("x"));
        // Compares the file's parent with the folder itself, so a result that spelled the folder's
        // path differently but sat elsewhere would still fail.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir.Path()).absoluteFilePath());
    }
    // ".." alone leaves no usable name, so the path uses the "file" fallback of SafeLocalName.
    EXPECT_EQ(CReceivedFiles::LocalPath(dir.Path(), ".."), dir.Path("file"));
}

TEST(ReceivedFiles, TakenNamesGetTheFirstFreeNumber)
{
    TestDir dir;
    // FreeLocalPath looks at the disk. A free name comes back unchanged. A taken one gets "(n)"
    // before the extension, with n counting up from 1 until a free name is found: with a.txt and
    // a(1).txt present, the result is a(2).txt.
    EXPECT_EQ(CReceivedFiles::FreeLocalPath(dir.Path(), "a.txt"), dir.Path("a.txt"));
    dir.Write("a.txt", "x");
    EXPECT_EQ(CReceivedFiles::FreeLocalPath(dir.Path(), "a.txt"), dir.Path("a(1).txt"));
    dir.Write("a(1).txt", "x");
    EXPECT_EQ(CReceivedFiles::FreeLocalPath(dir.Path(), "a.txt"), dir.Path("a(2).txt"));
    // The offered path is cut before the free name is looked for.
    EXPECT_EQ(CReceivedFiles::FreeLocalPath(dir.Path(), "../../a.txt"), dir.Path("a(2).txt"));
    dir.Write("notes", "x");
    // With no extension the number goes at the end, giving "notes(1)".
    EXPECT_EQ(CReceivedFiles::FreeLocalPath(dir.Path(), "notes"), dir.Path("notes(1)"));
    // A link of that name counts as taken, even when it leads nowhere.
    ASSERT_TRUE(QFile::link(dir.Path("missing-target"), dir.Path("b.txt")));
    // The target of this link does not exist, so the name check must look at the link entry
    // itself, not at what it points to.
    EXPECT_EQ(CReceivedFiles::FreeLocalPath(dir.Path(), "b.txt"), dir.Path("b(1).txt"));
}

TEST(ReceivedFiles, SenderNamesBecomeFolderNames)
{
    const NameCase cases[] = {
        {"Kim Min", "Kim Min"},
        {"Kim/Lee", "Kim_Lee"},
        {"/\\:*?\"<>|", "_________"},
        {"R&D <Team>", "R&D _Team_"},
        {QString::fromUtf8("a\0b", 3), "a_b"},
        {".", ""},
        {"..", ""},
        {"", ""},
        {"...", "..."},
        {"../x", ".._x"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.offered.toStdString());
        EXPECT_EQ(CReceivedFiles::SenderFolderName(c.offered), c.expected);
    }
}

TEST(ReceivedFiles, TheConfiguredFolderOnlyWhenItExists)
{
    TestDir home;
    // BaseFolder takes the home folder as its second argument, and the fallback is
    // "Messenger/Received File" below it.
    const QString fallback = home.Path("Messenger/Received File");
    TestDir chosen;
    home.Write("plain-file", "x");
    struct Case
    {
        const char* name;
        QString configured;
        QString expected;
    };
    // Only a configured path that exists and is a directory is used, and it comes back cleaned. An
    // empty value, a lone backslash, a missing path or a plain file all give the fallback.
    const Case cases[] = {
        {"set and existing", chosen.Path(), QDir::cleanPath(chosen.Path())},
        {"unset", "", fallback},
        {"a lone backslash", "\\", fallback},
        {"missing", home.Path("gone"), fallback},
        {"a file, not a folder", home.Path("plain-file"), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CReceivedFiles::BaseFolder(c.configured, home.Path()), c.expected);
    }
    // The fallback is created when it is chosen, while the configured missing path is not created.
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    EXPECT_FALSE(QFileInfo::exists(home.Path("gone")));
}

TEST(ReceivedFiles, SenderFoldersAreMadeBelowTheBase)
{
    TestDir base;
    // With the last argument false no sender folder is wanted, so the cleaned base comes back even
    // though a sender name is given.
    EXPECT_EQ(CReceivedFiles::FolderFor(base.Path(), "Kim/Lee", false), QDir::cleanPath(base.Path()));
    // With true, "Kim_Lee" is created below the base; asking again returns the same path.
    const QString kim = CReceivedFiles::FolderFor(base.Path(), "Kim/Lee", true);
    EXPECT_EQ(kim, base.Path("Kim_Lee"));
    EXPECT_TRUE(QFileInfo(kim).isDir());
    EXPECT_EQ(CReceivedFiles::FolderFor(base.Path(), "Kim/Lee", true), kim); // already there
    // Sender names that SenderFolderName turns into "" fall back to the base itself.
    for (const char* name : {"..", ".", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CReceivedFiles::FolderFor(base.Path(), name, true), QDir::cleanPath(base.Path()));
    }
    // A file where the folder should be: no folder, and a reason.
    base.Write("Bo", "x");
    QString error;
    // Failure shows as an empty QString, and the optional error pointer receives a message that
    // names the blocked folder.
    EXPECT_EQ(CReceivedFiles::FolderFor(base.Path(), "Bo", true, &error), QString());
    EXPECT_TRUE(error.contains("Bo")) << error.toStdString();
}

} // namespace
