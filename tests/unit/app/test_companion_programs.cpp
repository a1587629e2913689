// The suite's own programs started from the menus: where each is looked for, the
// arguments it gets as a list, and what happens when one is missing.
#include "app/CCompanionPrograms.h"
#include "support/QtPrinters.h"
#include "support/TestDirs.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using EResult = CCompanionPrograms::EResult;

struct SStarted
{
    QString program;
    QStringList args;
};

// The members are declared in the order they are built. The folders, the record of starts and the
// starts flag all exist before companions, whose starter lambda captures this and uses started and
// starts on each call.
struct SDesk
{
    TestDir programDir;
    TestDir diskDir;
    QList<SStarted> started;
    bool starts = true;
    // companions looks for its programs in programDir and launches nothing. Each start is recorded
    // with its program path and argument list, and its result is whatever starts holds, so setting
    // starts to false makes the next start fail.
    CCompanionPrograms companions{programDir.Path(), [this](const QString& program, const QStringList& args) {
                                      started << SStarted{program, args};
                                      return starts;
                                  }};
    // The encryption and web disk programs are looked up in diskDir rather than programDir, as the
    // first test shows.
    SDesk() { companions.SetWebDiskFolder(diskDir.Path()); }
    // An executable stand-in.
    static void Install(const TestDir& dir, const QString& name)
    {
        const QString path = dir.Write(name, "#!/bin/sh\n");
        // The owner's execute bit is enough for the file to count as present; the second test
        // shows that a file without it is reported Missing.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
};

TEST(CompanionPrograms, EachStartsFromItsFolderWithItsArguments)
{
    SDesk desk;
    // Three programs go in programDir and two in diskDir, matching where each one is looked for.
    for (const char* name : {"OrbPostit", "orbgwviewer", "orbgwproxy"})
        SDesk::Install(desk.programDir, QString::fromLatin1(name));
    for (const char* name : {"orbcrypt", "orbdisk"})
        SDesk::Install(desk.diskDir, QString::fromLatin1(name));
    const struct
    {
        std::function<EResult()> run;
        QString program;
        QStringList args;
    } cases[] = {
        {[&] { return desk.companions.StickyNote(); }, desk.programDir.Path("OrbPostit"), {"/new"}},
        {[&] { return desk.companions.GroupwareViewer(); }, desk.programDir.Path("orbgwviewer"), {}},
        {[&] { return desk.companions.GroupwareProxy(); }, desk.programDir.Path("orbgwproxy"), {}},
        {[&] { return desk.companions.Encryption(); }, desk.diskDir.Path("orbcrypt"), {}},
        {[&] { return desk.companions.WebDisk("k3Y-9;x"); },
         desk.diskDir.Path("orbdisk"),
         {"/userkey:k3Y-9;x"}},
    };
    // Each case clears the record, so exactly one start is counted per call. The web disk key is
    // passed as the single argument "/userkey:k3Y-9;x", so a hyphen and a semicolon in a key are
    // accepted.
    for (const auto& c : cases) {
        desk.started.clear();
        EXPECT_EQ(c.run(), EResult::Started) << c.program.toStdString();
        ASSERT_EQ(desk.started.size(), 1) << c.program.toStdString();
        EXPECT_EQ(desk.started[0].program, c.program);
        EXPECT_EQ(desk.started[0].args, c.args) << c.program.toStdString();
    }
}

TEST(CompanionPrograms, MissingNotRunnableOrNotStartedIsSaid)
{
    SDesk desk;
    EXPECT_EQ(desk.companions.StickyNote(), EResult::Missing);
    // LastProgram names the path that was looked for even when nothing was found there, here
    // programDir/OrbPostit.
    EXPECT_EQ(desk.companions.LastProgram(), desk.programDir.Path("OrbPostit"));
    // There but not executable.
    desk.programDir.Write("orbgwviewer", "data");
    EXPECT_EQ(desk.companions.GroupwareViewer(), EResult::Missing);
    // No web disk folder recorded: the encryption program is nowhere.
    desk.companions.SetWebDiskFolder({});
    EXPECT_EQ(desk.companions.Encryption(), EResult::Missing);
    // None of the three Missing results reached the starter.
    EXPECT_TRUE(desk.started.isEmpty());
    // The starter fails.
    SDesk::Install(desk.programDir, "orbgwproxy");
    desk.starts = false;
    // The starter runs only when the program is present and executable; its false return becomes
    // NotStarted rather than Missing.
    EXPECT_EQ(desk.companions.GroupwareProxy(), EResult::NotStarted);
}

TEST(CompanionPrograms, TheWebDiskTakesOnlyAPlainKey)
{
    SDesk desk;
    SDesk::Install(desk.diskDir, "orbdisk");
    for (const char* key : {"", "two words", "tab\tkey", "line\nbreak", "\xc3\xa9t\xc3\xa9"}) {
        // Every key here is turned down before the starter is called, as started stays empty: the
        // empty one, those with a space, tab or newline, and the non-ASCII one. The
        // letters-and-digits key starts.
        EXPECT_EQ(desk.companions.WebDisk(QString::fromUtf8(key)), EResult::NotStarted) << key;
    }
    EXPECT_TRUE(desk.started.isEmpty());
    EXPECT_EQ(desk.companions.WebDisk("A1b2"), EResult::Started);
}

} // namespace
