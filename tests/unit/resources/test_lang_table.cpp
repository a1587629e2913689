/*
 * Tests CLangTable. Choose turns a stored language setting and the system locale into a language
 * code and the setting to store. ParseIni turns the bytes of an INI file into a key-to-text table
 * of its messenger section. Load reads "<root>/Lang/pallade_<code>.ini", falling back to English,
 * and Text looks entries up. The tests pin four encodings, the INI syntax accepted, fixed limits
 * on text and name lengths, hostile input, and the shipped files.
 */
#include "resources/CLangTable.h"

#include "support/QtPrinters.h"
#include "support/TestDirs.h"

#include <QSet>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

// One Choose case: the stored setting, the locale name, and the code and setting expected back.
struct ChoiceRow
{
    int setting;
    const char* locale;
    const char* code;
    int newSetting;
};

TEST(LangTable, ChoosesCodeFromSettingThenSystem)
{
    // Settings 1 and 2 both give English. Setting -1 defers to the locale: ko_KR gives ko/18,
    // ja_JP gives jp/17, vi_VN gives vn/42 and zh_TW gives cn/11. zh_CN, and any locale not
    // listed, gives en/9. Setting 5 and setting 18 also defer to the locale: 18 with ja_JP gives
    // jp/17.
    const ChoiceRow rows[] = {
        {1, "ko_KR", "en", 1},        {2, "ko_KR", "en", 2},  {3, "en_US", "jp", 3},
        {4, "en_US", "cn_simple", 4}, {6, "en_US", "vn", 6},  {11, "en_US", "cn", 11},
        {-1, "ko_KR", "ko", 18},      {5, "ko_KR", "ko", 18}, {-1, "ja_JP", "jp", 17},
        {-1, "en_US", "en", 9},       {-1, "th_TH", "en", 9}, {-1, "vi_VN", "vn", 42},
        {-1, "zh_TW", "cn", 11},      {-1, "zh_CN", "en", 9}, {-1, "en_GB", "en", 9},
        {-1, "de_DE", "en", 9},       {-1, "C", "en", 9},     {18, "ja_JP", "jp", 17},
    };
    for (const ChoiceRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.setting << " " << row.locale);
        const CLangTable::SChoice choice =
            CLangTable::Choose(row.setting, QLocale(QString::fromLatin1(row.locale)));
        EXPECT_EQ(choice.code, QString::fromLatin1(row.code));
        EXPECT_EQ(choice.nSetting, row.newSetting);
    }
}

// The encoder is not asked for a byte order mark, so the one given is put in front.
QByteArray Utf16(const QString& text, QStringEncoder::Encoding encoding, const QByteArray& bom)
{
    QStringEncoder encoder(encoding);
    return bom + QByteArray(encoder(text));
}

TEST(LangTable, ReadsUtf8AndUtf16Files)
{
    const QString text = QStringLiteral("[messenger]\r\nLOGIN=로그인\r\nLOGOUT=Sign out\r\n");
    // Plain UTF-8, UTF-8 with a byte order mark, and UTF-16 in both byte orders with their marks
    // must all give the same two entries.
    const QByteArray forms[] = {
        text.toUtf8(),
        "\xEF\xBB\xBF" + text.toUtf8(),
        Utf16(text, QStringEncoder::Utf16LE, "\xFF\xFE"),
        Utf16(text, QStringEncoder::Utf16BE, "\xFE\xFF"),
    };
    for (const QByteArray& bytes : forms) {
        const QHash<QString, QString> table = CLangTable::ParseIni(bytes);
        EXPECT_EQ(table.value(QStringLiteral("LOGIN")), QStringLiteral("로그인"));
        EXPECT_EQ(table.value(QStringLiteral("LOGOUT")), QStringLiteral("Sign out"));
        EXPECT_EQ(table.size(), 2);
    }
}

TEST(LangTable, IniRules)
{
    // Only the [Messenger] section is read, its name matched whatever the case, so TOP and the
    // [tail] DUP are ignored. Keys and values are trimmed. A quoted value keeps its inner spaces
    // and loses the quotes. Lines without '=', with an empty key or starting with ';' are dropped.
    // The later duplicate wins, keys are case-sensitive, and only the first '=' splits. That gives
    // 5 keys: LOGIN, QUOTED, DUP, login and EQ.
    const QByteArray ini = "; comment\n"
                           "TOP=outside any section\n"
                           "[other]\nLOGIN=wrong section\n"
                           "[Messenger]\n"
                           "  LOGIN  =  Sign in  \n"
                           "QUOTED=\"  kept spaces  \"\n"
                           "no equals sign here\n"
                           "=no key\n"
                           "; LOGOUT=commented out\n"
                           "DUP=first\n"
                           "DUP=second\n"
                           "login=lower case is another key\n"
                           "EQ=a=b\n"
                           "[tail]\nDUP=third\n";
    const QHash<QString, QString> table = CLangTable::ParseIni(ini);
    EXPECT_EQ(table.value(QStringLiteral("LOGIN")), QStringLiteral("Sign in"));
    EXPECT_EQ(table.value(QStringLiteral("QUOTED")), QStringLiteral("  kept spaces  "));
    EXPECT_EQ(table.value(QStringLiteral("DUP")), QStringLiteral("second"));
    EXPECT_EQ(table.value(QStringLiteral("login")), QStringLiteral("lower case is another key"));
    EXPECT_EQ(table.value(QStringLiteral("EQ")), QStringLiteral("a=b"));
    EXPECT_FALSE(table.contains(QStringLiteral("TOP")));
    EXPECT_FALSE(table.contains(QStringLiteral("LOGOUT")));
    EXPECT_EQ(table.size(), 5);
}

TEST(LangTable, BufferLimits)
{
    // A text is read into a buffer of 1,024 characters that ends with a zero: 1,023 stay.
    const std::pair<int, int> texts[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
    // 1,022 and 1,023 characters are kept whole. 1,024 and 5,000 are cut to 1,023.
    for (const auto& [written, kept] : texts) {
        const QByteArray ini = "[messenger]\nLONG=" + QByteArray(written, 'x') + "\n";
        EXPECT_EQ(CLangTable::ParseIni(ini).value(QStringLiteral("LONG")), QString(kept, u'x')) << written;
    }

    // All names share one buffer of 12,288 characters: each name and its zero, and one
    // zero at the end. 584 names of 20 characters take 584 * 21 + 1 = 12,265; a last
    // name of 22 characters fills the buffer to its 12,288th character, one of 23 does
    // not fit, and neither does anything after it.
    const auto section = [](int lastLength) {
        QByteArray ini = "[messenger]\n";
        // Each name is "KEY_" and 16 zero-padded digits: 20 characters.
        for (int i = 0; i < 584; ++i)
            ini += QStringLiteral("KEY_%1=v\n").arg(i, 16, 10, QLatin1Char('0')).toLatin1();
        // The last name has lastLength characters: "LAST" and lastLength - 4 underscores.
        ini += "LAST" + QByteArray(lastLength - 4, '_') + "=v\nX=after\n";
        return CLangTable::ParseIni(ini);
    };
    const QString key0 = QStringLiteral("KEY_%1").arg(0, 16, 10, QLatin1Char('0'));
    const QString key583 = QStringLiteral("KEY_%1").arg(583, 16, 10, QLatin1Char('0'));
    struct NamesRow
    {
        int lastLength;
        bool lastRead;
    };
    // X is never read. After a last name of 21 the buffer holds 12,264 + 22 + 1 = 12,287, and "X"
    // with its zero would need 12,289. After a name of 22 the buffer is already full.
    for (const NamesRow& row : {NamesRow{21, true}, NamesRow{22, true}, NamesRow{23, false}}) {
        SCOPED_TRACE(row.lastLength);
        const QHash<QString, QString> table = section(row.lastLength);
        EXPECT_TRUE(table.contains(key0));
        EXPECT_TRUE(table.contains(key583));
        EXPECT_EQ(table.contains(QStringLiteral("LAST") + QString(row.lastLength - 4, u'_')), row.lastRead);
        EXPECT_FALSE(table.contains(QStringLiteral("X")));
        EXPECT_EQ(table.size(), row.lastRead ? 585 : 584);
    }

    // 700 names of 20 characters: 585 fit and the rest of the section is not read.
    QByteArray many = "[messenger]\n";
    // The 585th name brings the total to 585 * 21 + 1 = 12,286. A 586th would need 12,307, so
    // KEY_584 is the last one read.
    for (int i = 0; i < 700; ++i)
        many += QStringLiteral("KEY_%1=v\n").arg(i, 16, 10, QLatin1Char('0')).toLatin1();
    const QHash<QString, QString> table = CLangTable::ParseIni(many);
    EXPECT_EQ(table.size(), 585);
    EXPECT_TRUE(table.contains(QStringLiteral("KEY_%1").arg(584, 16, 10, QLatin1Char('0'))));
    EXPECT_FALSE(table.contains(QStringLiteral("KEY_%1").arg(585, 16, 10, QLatin1Char('0'))));
}

TEST(LangTable, BackslashNBecomesLineFeedAtLookup)
{
    TestDir dir;
    // The file holds a backslash and an 'n'. Text turns that pair into a line feed, and an unknown
    // key gives an empty string.
    dir.Write(QStringLiteral("Lang/pallade_en.ini"), "[messenger]\nTWO=first line\\nsecond line\n");
    CLangTable lang;
    lang.Load(dir.Path(), QStringLiteral("en"));
    EXPECT_EQ(lang.Text(QStringLiteral("TWO")), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(lang.Text(QStringLiteral("UNKNOWN")), QString());
}

TEST(LangTable, FallsBackToEnglishThenToEmpty)
{
    TestDir dir;
    dir.Write(QStringLiteral("Lang/pallade_en.ini"), "[messenger]\nLOGIN=Sign in\n");
    dir.Write(QStringLiteral("Lang/pallade_ko.ini"), "[messenger]\nLOGIN=로그인\n");

    CLangTable lang;
    // The code is "ko" before any Load.
    EXPECT_EQ(lang.Code(), QStringLiteral("ko")); // before any choice
    lang.Load(dir.Path(), QStringLiteral("ko"));
    EXPECT_EQ(lang.Text(QStringLiteral("LOGIN")), QStringLiteral("로그인"));

    // Load keeps the requested code even when its file is missing, and takes the texts from the
    // English file.
    lang.Load(dir.Path(), QStringLiteral("vn")); // no Vietnamese file
    EXPECT_EQ(lang.Code(), QStringLiteral("vn"));
    EXPECT_EQ(lang.Text(QStringLiteral("LOGIN")), QStringLiteral("Sign in"));

    // An oversized file is not read; English stands in for it.
    dir.Write(QStringLiteral("Lang/pallade_jp.ini"), QByteArray(CLangTable::kMaxFileBytes + 1, ' '));
    lang.Load(dir.Path(), QStringLiteral("jp"));
    EXPECT_EQ(lang.Text(QStringLiteral("LOGIN")), QStringLiteral("Sign in"));

    TestDir empty;
    // With neither the chosen file nor the English one present, the table is empty and every
    // lookup is empty.
    lang.Load(empty.Path(), QStringLiteral("ko"));
    EXPECT_EQ(lang.Count(), 0);
    EXPECT_EQ(lang.Text(QStringLiteral("LOGIN")), QString());
}

// "key=text" for every entry, sorted: a table as one comparable, printable list.
QStringList Entries(const QHash<QString, QString>& table)
{
    QStringList entries;
    // Sorted afterwards so that the hash's order does not matter.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        entries << it.key() + u'=' + it.value();
    entries.sort();
    return entries;
}

TEST(LangTable, HostileFilesGiveWhatTheyHoldAndNoMore)
{
    struct HostileRow
    {
        const char* name;
        QByteArray bytes;
        QStringList expected;
    };
    // Every row must give no entries beyond those listed. The cut-off line keeps 1,023 characters,
    // and the rest of it is skipped rather than read as new lines, so L is still found on the next
    // line. Lines of only '=' have no key, and an unclosed bracket never opens a section.
    const HostileRow rows[] = {
        {"nothing", QByteArray(), {}},
        {"a byte order mark alone", "\xFF\xFE", {}},
        {"half a UTF-16 unit", QByteArray("\xFF\xFE\x00", 3), {}},
        {"a section name never closed", "[messenger\nLOGIN=x\n", {}},
        {"malformed UTF-8 becomes replacement characters",
         "[messenger]\n\xC3\x28=\xE2\x82\n",
         {QStringLiteral("\uFFFD(=\uFFFD\uFFFD")}}, // one for each byte of the cut sequence
        {"100,000 opening brackets", QByteArray(100000, '['), {}},
        {"100,000 equals signs", "[messenger]\n" + QByteArray(100000, '='), {}},
        {"a line of 100,000 characters",
         "[messenger]\nK=" + QByteArray(100000, 'v') + "\nL=w\n",
         {QStringLiteral("K=") + QString(1023, u'v'), QStringLiteral("L=w")}},
    };
    // The row name streamed after the check says which input failed.
    for (const HostileRow& row : rows)
        EXPECT_EQ(Entries(CLangTable::ParseIni(row.bytes)), row.expected) << row.name;
}

TEST(LangTable, ShippedLanguagesHaveTheSameKeys)
{
    CLangTable en;
    CLangTable ko;
    // Korean must come from pallade_ko.ini itself, not from the English fallback.
    ASSERT_FALSE(en.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en")).isEmpty());
    ASSERT_TRUE(ko.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("ko"))
                    .endsWith(QStringLiteral("pallade_ko.ini")));
    // Parses the raw file, so the comparison sees each file's own keys and not what Load or Text
    // give back.
    const auto keys = [](const char* code) {
        QByteArray bytes =
            TestDir::Read(QStringLiteral(ORB_DATA_DIR "/Lang/pallade_%1.ini").arg(QLatin1String(code)));
        const QHash<QString, QString> table = CLangTable::ParseIni(bytes);
        return QSet<QString>(table.keyBegin(), table.keyEnd());
    };
    const QSet<QString> enKeys = keys("en");
    const QSet<QString> koKeys = keys("ko");
    // Both differences must be empty: a key spelled differently in one file shows up in both.
    EXPECT_EQ(QSet<QString>(enKeys).subtract(koKeys), QSet<QString>());
    EXPECT_EQ(QSet<QString>(koKeys).subtract(enKeys), QSet<QString>());
    // Keys the login screen uses must have text in both languages.
    for (const char* key :
         {"LOGIN", "LOGOUT", "LOGINFAIL", "AUTOLOGIN", "LOCKFREE", "INPUTID", "INPUTPASSWORD", "INPUTDOMAIN",
          "INPUTPASSWORDWRONG", "IDS_FAULT_DOMAIN", "TXT_CHECK", "TXT_CANCLE"}) {
        EXPECT_FALSE(en.Text(QString::fromLatin1(key)).isEmpty()) << key;
        EXPECT_FALSE(ko.Text(QString::fromLatin1(key)).isEmpty()) << key;
    }
}

} // namespace
