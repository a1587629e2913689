#include "resources/CLangTable.h"

#include "support/QtPrinters.h"
#include "support/TestDirs.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The shipped translations, each reached the way the settings window stores the choice.
struct LanguageRow
{
    int setting;
    const char* file;
    // Keys whose text is rightly the same as the English one. Anything else equal to
    // English is an entry someone forgot to translate.
    QSet<QString> sameAsEnglish;
};

const LanguageRow kLanguages[] = {
    // "OK" is the ordinary button label in Japanese.
    {3, "pallade_jp.ini", {QStringLiteral("TXT_CHECK")}},
    {11, "pallade_cn.ini", {}},
    {4, "pallade_cn_simple.ini", {}},
    // "OK" and "Menu" are the ordinary words for these in Vietnamese.
    {6, "pallade_vn.ini", {QStringLiteral("TXT_CHECK"), QStringLiteral("MENU")}},
};

QSet<QString> KeysOf(const QString& fileName)
{
    const QHash<QString, QString> table =
        CLangTable::ParseIni(TestDir::Read(QStringLiteral(ORB_DATA_DIR "/Lang/") + fileName));
    return QSet<QString>(table.keyBegin(), table.keyEnd());
}

// What a text must keep whatever the language: argument markers (%1 to %9 and any
// longer number a stray digit would make, %s, %d) and line breaks, sorted.
QStringList Placeholders(const QString& text)
{
    static const QRegularExpression marker(QStringLiteral("%\\d+|%[sd]|\\n"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured().replace(u'\n', QStringLiteral("\\n"));
    found.sort();
    return found;
}

TEST(LangFiles, TranslationsCoverEveryEnglishText)
{
    CLangTable english;
    ASSERT_TRUE(english.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"))
                    .endsWith(QStringLiteral("pallade_en.ini")));
    const QSet<QString> englishKeys = KeysOf(QStringLiteral("pallade_en.ini"));
    ASSERT_FALSE(englishKeys.isEmpty());

    for (const LanguageRow& row : kLanguages) {
        SCOPED_TRACE(row.file);
        CLangTable lang;
        const QString code = CLangTable::Choose(row.setting, QLocale::c()).code;
        // The file itself must be read, not the English fall-back.
        ASSERT_TRUE(lang.Load(QStringLiteral(ORB_DATA_DIR), code).endsWith(QString::fromLatin1(row.file)));

        // The same keys: a key spelled differently is both missing and unused.
        const QSet<QString> keys = KeysOf(QString::fromLatin1(row.file));
        EXPECT_EQ(QSet<QString>(englishKeys).subtract(keys), QSet<QString>()) << "missing";
        EXPECT_EQ(QSet<QString>(keys).subtract(englishKeys), QSet<QString>()) << "not in English";

        QStringList untranslated;
        for (const QString& key : englishKeys) {
            SCOPED_TRACE(key.toStdString());
            const QString text = lang.Text(key);
            const QString englishText = english.Text(key);
            EXPECT_FALSE(text.trimmed().isEmpty());
            // An unmatched quote is not stripped by the reader and would show on screen.
            EXPECT_FALSE(text.startsWith(u'"') || text.endsWith(u'"')) << text.toStdString();
            EXPECT_EQ(Placeholders(text), Placeholders(englishText)) << text.toStdString();
            if (text == englishText && !row.sameAsEnglish.contains(key))
                untranslated << key;
        }
        untranslated.sort();
        EXPECT_EQ(untranslated, QStringList());
    }
}

} // namespace
