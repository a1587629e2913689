/*
 * Tests the main settings record, CMainSetting, against real files. Each test writes a settings
 * file into its own temporary folder, builds a record from an SConfig that points at it, calls
 * Load, and then checks the LoadResult, the fields and the bytes left on disk. Saved files are hex
 * text that CAesEcb's DecryptHex opens under kDefaultFileKey, and Unseal reverses that so whole
 * documents can be compared. The password never goes into the file: it moves to an ISecretStore
 * when one works, and automatic login is written as off when none does. The last group covers the
 * reduced copy that SealedDocument(true) makes and ApplyServerCopy reads.
 */
#include "net/CAesEcb.h"
#include "settings/CMainSetting.h"
#include "settings/ISecretStore.h"

#include "support/FakeSecretStore.h"
#include "support/TestDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The built-in default document, key by key: plain text (it starts "<XML"), the keys in
// this order with these values.
testing::AssertionResult IsDefaultDocument(const QByteArray& bytes)
{
    // Order matters here: found is compared with this list as a whole, so a key written in another
    // place fails just as a wrong value does.
    const QStringList expected = {
        "WINDOWSTART=0",     "TOPWINDOWS=0",       "SENDFILEPATH=",
        "NICKNAME=",         "SEATCHECK=5",        "SEATCHECKMIN=10",
        "FULLSCREENCHECK=0", "MESSAGEROCKCHECK=0", "MESSAGEROCKCHECKMIN=10",
        "LOGINONALARM=0",    "LOGOFFALARM=0",      "DOCALARM=1",
        "MAILALARM=1",       "AUTOLOGIN=0",        "SOUND=1",
        "PROXY=0",           "PROXYKIND=SOCKS5",   "PROXYSERVER=",
        "PROXYSERVERPORT=",  "PROXYUSER=",         "PROXYUSERPASS=",
    };
    const QString text = QString::fromUtf8(bytes);
    if (!text.startsWith(QLatin1String("<XML>")) || !text.endsWith(QLatin1String("</XML>")))
        return testing::AssertionFailure() << "not a plain <XML> document: " << bytes.left(40).toStdString();
    QStringList found;
    // Matches either an empty element written as <KEY/>, which leaves the second capture empty, or
    // <KEY>text</KEY>, where the backreference makes the closing tag repeat the opening name; the
    // text may not contain '<'.
    static const QRegularExpression element(QStringLiteral("<([A-Z]+)(?:/>|>([^<]*)</\\1>)"));
    // mid(5, size - 11) drops the 5 characters of "<XML>" and the 6 of "</XML>"; for
    // "<XML><A/></XML>", 15 characters, it leaves the 4 of "<A/>".
    for (const QRegularExpressionMatch& m : element.globalMatch(text.mid(5, text.size() - 11)))
        found << m.captured(1) + u'=' + m.captured(2);
    if (found != expected)
        return testing::AssertionFailure() << "elements: " << found.join(u' ').toStdString();
    return testing::AssertionSuccess();
}

// Each test gets a TestDir of its own, so a file written by one test never reaches the next; the
// settings file is always Messenger/save_set.xml inside it.
class MainSettingTest : public testing::Test
{
protected:
    // programDir is the base of the default alarm sound path, which the tests expect as programDir
    // plus "/Media/notify.wav". secrets stays null unless a store is passed, and that is how the
    // tests turn password storage off.
    CMainSetting::SConfig Config(ISecretStore* secrets = nullptr) const
    {
        CMainSetting::SConfig config;
        config.filePath = dir.Path("Messenger/save_set.xml");
        config.programDir = QStringLiteral("/opt/orb");
        config.secrets = secrets;
        return config;
    }
    QString FilePath() const { return dir.Path("Messenger/save_set.xml"); }
    QByteArray FileBytes() const { return TestDir::Read(FilePath()); }
    void WriteFile(const QByteArray& bytes) const
    {
        dir.Write(QStringLiteral("Messenger/save_set.xml"), bytes);
    }

    TestDir dir;
};

TEST_F(MainSettingTest, ReadsTheSealedFixtureAndWritesItBackByteForByte)
{
    // The fixture is read as it stands; its nickname, password and auto texts hold &, quotes, <
    // and non-ASCII text, so escaping is tested both on reading and on writing.
    const QByteArray sealed = Fixture(QStringLiteral("settings/save_set.sealed"));
    ASSERT_FALSE(sealed.isEmpty());
    WriteFile(sealed);

    CMainSetting s(Config());
    EXPECT_EQ(s.Load(), CMainSetting::LoadResult::Loaded);
    EXPECT_TRUE(s.m_bWindowStart);
    EXPECT_FALSE(s.m_bNickView);
    EXPECT_EQ(s.m_strSendFilePath, QStringLiteral("/home/mina/Received/"));
    EXPECT_EQ(s.m_nLanguage, 2);
    EXPECT_EQ(s.m_nPopupStart, 0);
    EXPECT_EQ(s.m_strNickName, QStringLiteral("Mina & \"Co\" <dev> 박미나"));
    EXPECT_EQ(s.m_nSeatCheckMin, 15);
    EXPECT_EQ(s.m_nMessageRockCheckMin, 30);
    EXPECT_FALSE(s.m_bMailAlarm);
    EXPECT_EQ(s.m_strDomain, QStringLiteral("talk.example.test:8080"));
    EXPECT_EQ(s.m_strPass, QStringLiteral("s3cret&"));
    EXPECT_EQ(s.m_saveId.nMSaveId, 1);
    EXPECT_EQ(s.m_strAudioInput, QStringLiteral("Built-in Microphone"));
    EXPECT_EQ(s.m_nTreeItemView, 5);
    EXPECT_EQ(s.m_mainRect.size, QStringLiteral("300,600"));
    EXPECT_EQ(s.m_chatFont.face, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(s.m_chatFont.color, QStringLiteral("RGB(0,64,128)"));
    EXPECT_EQ(s.m_autoText.s[1], QStringLiteral("Hello!"));
    EXPECT_EQ(s.m_autoText.s[2], QStringLiteral("I'll call you back."));
    EXPECT_EQ(s.m_autoText.s[9], QStringLiteral("See you \"soon\""));
    EXPECT_EQ(s.m_autoText.s[0], QStringLiteral("Bye"));

    // The record writes back the document it read, sealed the same way. (Without a
    // secret store automatic login went off at loading; see the tests below.)
    EXPECT_FALSE(s.m_bAutoLogin);
    // Turning automatic login back on puts the record back to exactly what the fixture held, so
    // the sealed bytes and the plain document can each be compared whole.
    s.m_bAutoLogin = true;
    EXPECT_EQ(s.SealedDocument(), sealed);
    EXPECT_EQ(s.BuildDocument(), Fixture(QStringLiteral("settings/save_set.plain.xml")));
}

// The fixture as it is saved when no secret store keeps the password: automatic login
// off, PASS empty (an empty element has no line break after it), everything else byte
// for byte.
QByteArray PlainFixtureWithoutPassword()
{
    QByteArray plain = Fixture(QStringLiteral("settings/save_set.plain.xml"));
    // Each pattern must occur exactly once, or replace would change more or fewer elements than
    // the one it is meant for.
    EXPECT_EQ(plain.count("<AUTOLOGIN>1</AUTOLOGIN>"), 1);
    EXPECT_EQ(plain.count("<PASS>s3cret&amp;</PASS>\r\n"), 1);
    plain.replace("<AUTOLOGIN>1</AUTOLOGIN>", "<AUTOLOGIN>0</AUTOLOGIN>");
    plain.replace("<PASS>s3cret&amp;</PASS>\r\n", "<PASS/>");
    return plain;
}

QByteArray Unseal(const QByteArray& file)
{
    QByteArray text;
    // trimmed() drops any newline or spaces around the hex text before decoding. CutAtZero ends
    // the text at the first zero byte, so zero bytes after the document are not compared.
    EXPECT_TRUE(COM_ENCRYPTION::CAesEcb(CMainSetting::kDefaultFileKey).DecryptHex(file.trimmed(), text));
    return COM_ENCRYPTION::CAesEcb::CutAtZero(text);
}

TEST_F(MainSettingTest, PlainFileIsReadThenSavedSealed)
{
    const QByteArray plain = Fixture(QStringLiteral("settings/save_set.plain.xml"));
    WriteFile(plain);
    CMainSetting s(Config());
    EXPECT_EQ(s.Load(), CMainSetting::LoadResult::Loaded);
    EXPECT_EQ(s.m_strId, QStringLiteral("mina.park"));
    ASSERT_TRUE(s.Save());
    // A sealed file is hex text, so it cannot begin with the "<XML" that every plain document
    // begins with.
    EXPECT_FALSE(FileBytes().startsWith("<XML"));
    // Compared as std::string so that gtest prints both documents on a mismatch; with no secret
    // store, the password and automatic login are left out of the saved copy.
    EXPECT_EQ(Unseal(FileBytes()).toStdString(), PlainFixtureWithoutPassword().toStdString());
}

TEST_F(MainSettingTest, MissingFileWritesAndLoadsTheBuiltInDocument)
{
    CMainSetting s(Config());
    // With no file at all, Load writes the built-in document and reports CreatedDefault rather
    // than Loaded.
    EXPECT_EQ(s.Load(), CMainSetting::LoadResult::CreatedDefault);
    EXPECT_TRUE(IsDefaultDocument(FileBytes()));
    EXPECT_TRUE(s.m_bSeatCheck); // "5" reads as on
    EXPECT_EQ(s.m_nSeatCheckMin, 10);
    EXPECT_EQ(s.m_nMessageRockCheckMin, 10);
    EXPECT_TRUE(s.m_bDocAlarm);
    EXPECT_TRUE(s.m_bMailAlarm);
    EXPECT_TRUE(s.m_bSound);
    EXPECT_EQ(s.m_strProxyKind, QStringLiteral("SOCKS5"));
    EXPECT_TRUE(s.m_bNickView); // not in the document: the record's own default stays
    EXPECT_EQ(s.m_nTreeItemView, 3);
    EXPECT_EQ(s.m_nLanguage, -1);
    EXPECT_EQ(s.m_strSendFilePath, QStringLiteral("/"));
    // Alarm sounds are not in the built-in document either; the record builds them from
    // programDir.
    EXPECT_EQ(s.m_strAlarmSound1, QStringLiteral("/opt/orb/Media/notify.wav"));
    // The new file must not be readable by group or others, and others may neither list nor enter
    // the Messenger folder.
    EXPECT_EQ(QFileInfo(FilePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    EXPECT_EQ(QFileInfo(dir.Path("Messenger")).permissions() & (QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
}

// One element to wrap in a plain document, and a check on the record that loaded it; a plain
// function pointer is enough because none of the lambdas capture anything.
struct ValueRow
{
    const char* element;
    bool (*check)(const CMainSetting&);
};

TEST_F(MainSettingTest, ValueRules)
{
    // SENDFILEPATH gains a trailing '/' only when it has none. SEATCHECK reads 5 as on and both 0
    // and text as off. An empty or blank alarm sound falls back to the programDir sound, while
    // spaces and tabs around a path are cut. A LANGUAGE value past the int range is held at
    // 2147483647. A repeated key keeps its last value, and an unknown key does not stop the keys
    // after it.
    const ValueRow rows[] = {
        {"<SENDFILEPATH>/data/in</SENDFILEPATH>",
         [](const CMainSetting& s) { return s.m_strSendFilePath == u"/data/in/"; }},
        {"<SENDFILEPATH>/data/in/</SENDFILEPATH>",
         [](const CMainSetting& s) { return s.m_strSendFilePath == u"/data/in/"; }},
        {"<SEATCHECK>5</SEATCHECK>", [](const CMainSetting& s) { return s.m_bSeatCheck; }},
        {"<SEATCHECK>0</SEATCHECK>", [](const CMainSetting& s) { return !s.m_bSeatCheck; }},
        {"<SEATCHECK>yes</SEATCHECK>", [](const CMainSetting& s) { return !s.m_bSeatCheck; }},
        {"<MESSAGERLOGOFF>1</MESSAGERLOGOFF>", [](const CMainSetting& s) { return !s.m_bMessagerLogoff; }},
        {"<POPUPSTART/>", [](const CMainSetting& s) { return s.m_nPopupStart == 1; }},
        {"<POPUPSTART>0</POPUPSTART>", [](const CMainSetting& s) { return s.m_nPopupStart == 0; }},
        {"<ARARMSOUND1/>",
         [](const CMainSetting& s) { return s.m_strAlarmSound1 == u"/opt/orb/Media/notify.wav"; }},
        {"<ARARMSOUND2>  /snd/a.wav \t</ARARMSOUND2>",
         [](const CMainSetting& s) { return s.m_strAlarmSound2 == u"/snd/a.wav"; }},
        {"<ARARMSOUND2>   </ARARMSOUND2>",
         [](const CMainSetting& s) { return s.m_strAlarmSound2 == u"/opt/orb/Media/notify.wav"; }},
        {"<LANGUAGE> -1x</LANGUAGE>", [](const CMainSetting& s) { return s.m_nLanguage == -1; }},
        {"<LANGUAGE>99999999999</LANGUAGE>",
         [](const CMainSetting& s) { return s.m_nLanguage == 2147483647; }},
        {"<TREEITEMVIEW>7</TREEITEMVIEW><TREEITEMVIEW>2</TREEITEMVIEW>",
         [](const CMainSetting& s) { return s.m_nTreeItemView == 2; }},
        {"<UNKNOWN>1</UNKNOWN><HOST>old.host</HOST>",
         [](const CMainSetting& s) { return s.m_strHost == u"old.host"; }},
        {"<CHATFONT>Serif</CHATFONT>",
         [](const CMainSetting& s) { return s.m_chatFont.face == u"Serif" && s.m_chatFont.color.isEmpty(); }},
    };
    // Each row gets a fresh file and a fresh record, so a value left over from one row cannot pass
    // the next row's check.
    for (const ValueRow& row : rows) {
        SCOPED_TRACE(row.element);
        WriteFile("<XML>" + QByteArray(row.element) + "</XML>");
        CMainSetting s(Config());
        ASSERT_EQ(s.Load(), CMainSetting::LoadResult::Loaded);
        EXPECT_TRUE(row.check(s));
    }
}

TEST_F(MainSettingTest, HostIsNeverWritten)
{
    WriteFile("<XML><HOST>old.host</HOST></XML>");
    CMainSetting s(Config());
    s.Load();
    // HOST is read into m_strHost, but BuildDocument does not write it back, so the key is gone
    // after the next save.
    EXPECT_FALSE(s.BuildDocument().contains("HOST"));
}

TEST_F(MainSettingTest, EveryKeyRoundTrips)
{
    // The password and automatic login round-trip only with a secret store.
    FakeSecretStore secrets;
    CMainSetting s(Config(&secrets));
    // Give every field a value of its own so a key read into the wrong field shows.
    int n = 0;
    // n counts the calls, so the strings run v1, v2 and so on. Each string also carries &, <, >,
    // both kinds of quote and a non-ASCII character, so escaping is tested on every text key.
    const auto next = [&n] {
        ++n;
        return QStringLiteral("v%1 & <%1> \"q\" 'a' 한").arg(n);
    };
    s.m_bWindowStart = s.m_bTopWindows = s.m_bDocSave = s.m_bChatDocSave = s.m_bFileUser = true;
    // Nick view is on by default, so it is the flag set off here, where a value equal to the
    // default would prove nothing.
    s.m_bNickView = false;
    s.m_bMutiMessenger = s.m_bSeatCheck = s.m_bFullScreenCheck = s.m_bMessageRockCheck = true;
    s.m_bTalkPopup = s.m_bTalkUserCopy = s.m_bFirstTalkListSort = s.m_bLoginOnAlarm = s.m_bLogoffAlarm = true;
    s.m_bDocAlarm = s.m_bMailAlarm = s.m_bReAlarm = s.m_bContinueChatAlarm = s.m_bSound = s.m_bAutoLogin =
        true;
    s.m_bProxy = true;
    s.m_nLanguage = 11;
    s.m_nPopupStart = 0;
    s.m_nSeatCheckMin = 21;
    s.m_nMessageRockCheckMin = 22;
    s.m_nTreeItemView = 8;
    s.m_nTreeItemSort = 2;
    s.m_nOnlineView = 1;
    s.m_nChatImage = 0;
    s.m_nChatTran = 5;
    // The folder already ends in '/': loading adds one to a path that lacks it, and the two built
    // documents would then differ.
    s.m_strSendFilePath = next() + QStringLiteral("/");
    for (QString* text : {&s.m_strNickName, &s.m_strAlarmSound1, &s.m_strAlarmSound2, &s.m_strDomain,
                          &s.m_strId, &s.m_strPass, &s.m_strProxyKind, &s.m_strProxyServer,
                          &s.m_strProxyServerPort, &s.m_strProxyUser, &s.m_strProxyUserPass,
                          &s.m_strAutoFunch, &s.m_strVideoName, &s.m_strAudioInput, &s.m_strAudioOutput})
        *text = next();
    s.m_saveId = {next(), 7};
    for (CMainSetting::SSizedText* rect : {&s.m_mainRect, &s.m_chatRect, &s.m_chatRectInput, &s.m_chatCf})
        *rect = {next(), next()};
    s.m_chatFont = {next(), next(), next(), next(), next(), next(), next()};
    for (QString& text : s.m_autoText.s)
        text = next();
    ASSERT_TRUE(s.Save());

    CMainSetting loaded(Config(&secrets));
    ASSERT_EQ(loaded.Load(), CMainSetting::LoadResult::Loaded);
    // Comparing the two built documents covers every stored key at once; the auto texts and the
    // chat font are also compared as structures.
    EXPECT_EQ(loaded.BuildDocument(), s.BuildDocument());
    EXPECT_EQ(loaded.m_autoText, s.m_autoText);
    EXPECT_EQ(loaded.m_chatFont, s.m_chatFont);
    // Fixes the key count at 55, so a new stored key makes this test fail until it is also given a
    // value above.
    EXPECT_EQ(CMainSetting::StoredKeys().size(), 55);
}

struct BrokenRow
{
    const char* name;
    QByteArray bytes;
};

TEST_F(MainSettingTest, BrokenFilesAreKeptAsideAndDefaultsLoaded)
{
    const QByteArray sealed = Fixture(QStringLiteral("settings/save_set.sealed"));
    QByteArray garbageBlocks = sealed;
    // 64 hex characters are 32 bytes of ciphertext; the rest of the file stays valid hex of the
    // right length.
    garbageBlocks.replace(0, 64, QByteArray(64, 'A')); // decrypts to bytes that are not XML
    const BrokenRow rows[] = {
        {"truncated to an odd length", sealed.left(sealed.size() / 2 + 1)},
        {"truncated mid block", sealed.left(100)},
        {"not hex", "this is not a settings file at all"},
        {"lower-case hex", sealed.toLower()},
        {"garbage after decryption", garbageBlocks},
        {"empty", QByteArray()},
        {"plain but malformed", "<XML><ID>x</XML>"},
        {"oversized", QByteArray(CMainSetting::kMaxFileBytes + 16, 'A')},
    };
    for (const BrokenRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's .bad copy is removed so that the check below sees only what this
        // row's Load set aside.
        QFile::remove(FilePath() + QStringLiteral(".bad"));
        WriteFile(row.bytes);
        CMainSetting s(Config());
        EXPECT_EQ(s.Load(), CMainSetting::LoadResult::ReplacedBroken);
        EXPECT_EQ(TestDir::Read(FilePath() + QStringLiteral(".bad")), row.bytes); // the user's file is kept
        EXPECT_TRUE(IsDefaultDocument(FileBytes()));
        // The defaults are recognised by two values a zeroed record would not have: SEATCHECK 5
        // reads as on, and PROXYKIND is SOCKS5.
        EXPECT_TRUE(s.m_bSeatCheck);
        EXPECT_EQ(s.m_strProxyKind, QStringLiteral("SOCKS5"));
    }
}

TEST_F(MainSettingTest, TrailingNewlineAfterHexIsTolerated)
{
    // The newline after the hex must neither count as a digit nor make the length odd.
    WriteFile(Fixture(QStringLiteral("settings/save_set.sealed")) + "\n");
    CMainSetting s(Config());
    EXPECT_EQ(s.Load(), CMainSetting::LoadResult::Loaded);
    EXPECT_EQ(s.m_strId, QStringLiteral("mina.park"));
}

TEST_F(MainSettingTest, PasswordsMoveToTheSecretStoreOnce)
{
    FakeSecretStore secrets;
    WriteFile(Fixture(QStringLiteral("settings/save_set.plain.xml"))); // PASS in the clear
    CMainSetting s(Config(&secrets));
    ASSERT_EQ(s.Load(), CMainSetting::LoadResult::Loaded);
    EXPECT_EQ(s.m_strPass, QStringLiteral("s3cret&"));
    // The fake store keeps its values in a public hash keyed by the element name PASS.
    EXPECT_EQ(secrets.values.value(QStringLiteral("PASS")), QStringLiteral("s3cret&"));

    // The file was rewritten at once without the password.
    CMainSetting fileOnly(Config());
    fileOnly.Load();
    // A record without a store reads the rewritten file: PASS is empty, while the other keys are
    // still there.
    EXPECT_EQ(fileOnly.m_strPass, QString());
    EXPECT_EQ(fileOnly.m_strId, QStringLiteral("mina.park"));

    // A later start reads the password from the store.
    CMainSetting again(Config(&secrets));
    again.Load();
    EXPECT_EQ(again.m_strPass, QStringLiteral("s3cret&"));

    // Clearing it removes it from the store.
    again.m_strPass.clear();
    // Saving an empty password removes the store's entry instead of storing an empty string.
    again.Save();
    EXPECT_FALSE(secrets.values.contains(QStringLiteral("PASS")));
}

TEST_F(MainSettingTest, WithoutAWorkingSecretStoreThePasswordIsNeverWritten)
{
    // No store at all, a store the desktop does not have, and one that fails on first use.
    struct SFailingStore : FakeSecretStore
    {
        // Read and Write both set available to false on the first call, so the store reports
        // itself usable until the record uses it.
        bool Read(const QString&, QString& value) override
        {
            value.clear();
            available = false;
            return false;
        }
        bool Write(const QString&, const QString&) override
        {
            available = false;
            return false;
        }
    };
    FakeSecretStore absent;
    absent.available = false;
    SFailingStore failing;
    const std::pair<const char*, ISecretStore*> stores[] = {
        {"none", nullptr}, {"unavailable", &absent}, {"fails on first use", &failing}};
    for (const auto& [name, store] : stores) {
        SCOPED_TRACE(name);
        // A file of an earlier version with the password in it and automatic login on.
        WriteFile(Fixture(QStringLiteral("settings/save_set.sealed")));
        CMainSetting s(Config(store));
        ASSERT_EQ(s.Load(), CMainSetting::LoadResult::Loaded);
        // False in all three cases, including the store that called itself available until it was
        // first used.
        EXPECT_FALSE(s.CanSavePassword());
        // Read once, for this run; automatic login is off, and the file no longer holds
        // the password: it was rewritten at once.
        EXPECT_EQ(s.m_strPass, QStringLiteral("s3cret&"));
        EXPECT_FALSE(s.m_bAutoLogin);
        EXPECT_EQ(Unseal(FileBytes()).toStdString(), PlainFixtureWithoutPassword().toStdString());

        // Whatever the record holds later, the file never gets the password.
        s.m_strPass = QStringLiteral("n3w-pw");
        s.m_bAutoLogin = true;
        ASSERT_TRUE(s.Save());
        const QByteArray file = FileBytes();
        const QByteArray text = Unseal(file);
        // Each secret is looked for in the sealed file, in its decrypted text and as hex, so no
        // spelling of it can be in the file.
        for (const QByteArray& secret : {QByteArray("n3w-pw"), QByteArray("s3cret")}) {
            EXPECT_FALSE(file.contains(secret));
            EXPECT_FALSE(text.contains(secret));
            EXPECT_FALSE(file.contains(secret.toHex()));
        }
        EXPECT_TRUE(text.contains("<PASS/>"));
        // The password stays in memory for this run.
        EXPECT_EQ(s.m_strPass, QStringLiteral("n3w-pw"));
        // A later start finds neither password nor automatic login.
        CMainSetting again(Config(store));
        again.Load();
        EXPECT_EQ(again.m_strPass, QString());
        EXPECT_FALSE(again.m_bAutoLogin);
    }
}

TEST_F(MainSettingTest, AStoreThatRefusesOneWriteLeavesNeitherPasswordNorAutomaticLoginInTheFile)
{
    // The store stays available but this write fails: the file must not claim an
    // automatic login whose password is nowhere.
    struct SRefusingStore : FakeSecretStore
    {
        bool Write(const QString&, const QString&) override { return false; }
    };
    SRefusingStore secrets;
    CMainSetting s(Config(&secrets));
    s.Load();
    s.m_bAutoLogin = true;
    s.m_strPass = QStringLiteral("zq-secret");
    // Save still succeeds: a refused store write costs the file its password and its automatic
    // login, not the rest of the settings.
    ASSERT_TRUE(s.Save());
    const QByteArray text = Unseal(FileBytes());
    EXPECT_FALSE(text.contains("zq-secret"));
    EXPECT_TRUE(text.contains("<AUTOLOGIN>0</AUTOLOGIN>"));
    EXPECT_TRUE(s.m_bAutoLogin); // the running session is not changed by saving
}

TEST_F(MainSettingTest, WithAStoreAutomaticLoginStaysAsItWas)
{
    FakeSecretStore secrets;
    WriteFile(Fixture(QStringLiteral("settings/save_set.sealed")));
    CMainSetting s(Config(&secrets));
    ASSERT_EQ(s.Load(), CMainSetting::LoadResult::Loaded);
    EXPECT_TRUE(s.CanSavePassword());
    EXPECT_TRUE(s.m_bAutoLogin);
    EXPECT_EQ(s.m_strPass, QStringLiteral("s3cret&"));
    // At loading, the password moved out of the sealed fixture into the store, and automatic login
    // stays on because the store now holds the password.
    EXPECT_FALSE(Unseal(FileBytes()).contains("s3cret"));
    EXPECT_TRUE(Unseal(FileBytes()).contains("<AUTOLOGIN>1</AUTOLOGIN>"));
}

TEST_F(MainSettingTest, ServerCopyNeverCarriesPasswordsAndShortAnswersAreIgnored)
{
    CMainSetting s(Config());
    s.Load();
    s.m_strId = QStringLiteral("mina");
    s.m_strPass = QStringLiteral("pw");
    s.m_strProxyUserPass = QStringLiteral("proxy-pw");
    s.m_nTreeItemView = 6;
    // true asks for the server copy, which leaves out the password and the proxy password; the
    // test expects more than 999 bytes.
    const QByteArray copy = s.SealedDocument(true);
    EXPECT_TRUE(copy.size() > 999);
    // No "pw" anywhere, so neither the password nor the proxy password appears.
    EXPECT_FALSE(s.BuildDocument(true).contains("pw"));
    {
        CMainSetting reader(Config());
        reader.m_strPass = QStringLiteral("kept");
        ASSERT_TRUE(reader.ApplyServerCopy(copy));
        EXPECT_EQ(reader.m_nTreeItemView, 6);
        EXPECT_EQ(reader.m_strPass, QStringLiteral("kept")); // the copy's empty password changes nothing
        EXPECT_EQ(reader.m_strProxyUserPass, QString());
    }
    CMainSetting other(Config());
    other.m_nTreeItemView = 4;
    // A copy cut to 999 bytes is refused and leaves the field as it was; 2000 bytes of 'Z' are
    // long enough but are refused too.
    EXPECT_FALSE(other.ApplyServerCopy(copy.left(999)));
    EXPECT_EQ(other.m_nTreeItemView, 4);
    EXPECT_FALSE(other.ApplyServerCopy(QByteArray(2000, 'Z')));
    EXPECT_EQ(other.m_nTreeItemView, 4);
}

} // namespace

TEST(MainSettingFolders, SendFileFolderOnlyWhenSetAndThere)
{
    TestDir dir;
    QDir().mkpath(dir.Path(QStringLiteral("in")));
    const QString file = dir.Write(QStringLiteral("plain"), "x");
    // "/" counts as empty. A folder that does not exist, or a path naming a plain file, also gives
    // an empty result, so only an existing folder comes back as it stands.
    const struct
    {
        QString value;
        QString expected;
    } rows[] = {
        {QString(), QString()},
        {QStringLiteral("/"), QString()}, // the way "not set" is kept
        {dir.Path(QStringLiteral("in")) + u'/', dir.Path(QStringLiteral("in")) + u'/'},
        {dir.Path(QStringLiteral("gone")) + u'/', QString()},
        {file, QString()},
    };
    for (const auto& row : rows) {
        // Built with no config: SendFileFolder needs nothing but m_strSendFilePath and the disk.
        CMainSetting setting;
        setting.m_strSendFilePath = row.value;
        EXPECT_EQ(setting.SendFileFolder(), row.expected) << row.value.toStdString();
    }
}
