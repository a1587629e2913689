/*
 * Chooses a language code from the LANGUAGE setting or from the system locale, then reads that
 * language's file into a key-to-text table. Choose tries CodeForSetting first and falls back to
 * ChoiceForSystem. Load reads the wanted file, or else the English one, through
 * CPrivateFiles::ReadFileLimited and hands the bytes to ParseIni, which decodes them and keeps
 * only the "messenger" section. Text looks keys up in the table that Load left, so until Load has
 * run every lookup is empty.
 */
#include "CLangTable.h"

#include "CPrivateFiles.h"
#include "DiagLog.h"

#include <QFileInfo>
#include <QStringDecoder>

// Settings 1 and 2 both give "en". Any value not listed (0, 5, 7 and so on) gives an empty code,
// which Choose takes to mean that the system language decides.
QString CLangTable::CodeForSetting(int nSetting)
{
    switch (nSetting) {
    case 1:
    case 2:
        return QStringLiteral("en");
    case 3:
        return QStringLiteral("jp");
    case 4:
        return QStringLiteral("cn_simple");
    case 6:
        return QStringLiteral("vn");
    case 11:
        return QStringLiteral("cn");
    default:
        return {};
    }
}

CLangTable::SChoice CLangTable::ChoiceForSystem(const QLocale& system)
{
    // The system language is the locale's language together with its territory:
    // only the combinations below pick a language of their own, everything else is English.
    const QLocale::Language lang = system.language();
    const QLocale::Territory territory = system.territory();
    // Language and territory must both match: Korean in any territory other than South Korea falls
    // through to the English default.
    if (lang == QLocale::Korean && territory == QLocale::SouthKorea)
        return {QStringLiteral("ko"), 18};
    if (lang == QLocale::Japanese && territory == QLocale::Japan)
        return {QStringLiteral("jp"), 17};
    if ((lang == QLocale::English && territory == QLocale::UnitedStates) ||
        (lang == QLocale::Thai && territory == QLocale::Thailand))
        return {QStringLiteral("en"), 9};
    if (lang == QLocale::Vietnamese && territory == QLocale::Vietnam)
        return {QStringLiteral("vn"), 42};
    if (lang == QLocale::Chinese && territory == QLocale::Taiwan)
        return {QStringLiteral("cn"), 11}; // 11 is the setting of Traditional Chinese
    // Chinese in China or English in the United Kingdom, for example, reaches this line and gets
    // English with setting 9.
    return {QStringLiteral("en"), 9};
}

// Example: setting 3 gives {"jp", 3}, keeping the setting. Setting 0 gives the system's choice,
// whose nSetting replaces the 0.
CLangTable::SChoice CLangTable::Choose(int nSetting, const QLocale& system)
{
    const QString code = CodeForSetting(nSetting);
    if (!code.isEmpty())
        return {code, nSetting};
    return ChoiceForSystem(system);
}

namespace {

QString DecodeIniText(const QByteArray& bytes)
{
    // The byte order mark is cut off before decoding so it does not become the first character of
    // the first line.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

QStringView StripQuotes(QStringView value)
{
    // A text wrapped in a pair of matching quotes loses them, as profile readers do.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

QHash<QString, QString> CLangTable::ParseIni(const QByteArray& bytes)
{
    QHash<QString, QString> table;
    table.reserve(17);
    const QString text = DecodeIniText(bytes);
    bool inSection = false;
    // Each accepted key then costs its length plus one terminator.
    int namesUsed = 1; // the final terminator of the name list
    bool namesFull = false;

    // Lines are split on LF only; trimmed() below also drops the CR of CRLF lines.
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            const qsizetype close = line.indexOf(u']');
            // A "[" line with no "]", or "[]", gives an empty name, and so leaves the section.
            const QStringView name = close > 0 ? line.mid(1, close - 1).trimmed() : QStringView();
            // Every header resets inSection: keys under a later section with another name are
            // skipped, and a second [messenger] is read again.
            inSection = name.compare(u"messenger", Qt::CaseInsensitive) == 0;
            continue;
        }
        // Once the names budget overflows, every later key line is skipped, however short.
        if (!inSection || namesFull)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // This skips lines without "=" and lines that start with "=".
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        // All names of the section share one buffer; names that no longer fit are not read.
        if (namesUsed + key.size() + 1 > kNamesBufferChars) {
            // Example: with namesUsed at 12280, a 7-character key needs 12280 + 7 + 1 = 12288,
            // which is not above 12288, so it is kept. Any key after it overflows.
            namesFull = true;
            continue;
        }
        // A duplicate key also counts against the budget, though insert only replaces its value.
        namesUsed += int(key.size()) + 1;
        // After quotes are stripped, the value is cut to kTextBufferChars - 1 = 1023 characters.
        const QStringView value = StripQuotes(line.mid(eq + 1).trimmed()).left(kTextBufferChars - 1);
        table.insert(key.toString(), value.toString()); // a later duplicate replaces an earlier one
    }
    return table;
}

QString CLangTable::Load(const QString& programDir, const QString& code)
{
    // The code is set even when no file is found, so Code() still reports the language that was
    // asked for.
    m_strCode = code;
    m_table.clear();
    const QString wanted = programDir + QStringLiteral("/Lang/pallade_%1.ini").arg(code);
    const QString english = programDir + QStringLiteral("/Lang/pallade_en.ini");
    // A wanted file that is missing, unreadable or larger than kMaxFileBytes passes on to the
    // English file.
    for (const QString& path : {wanted, english}) {
        if (!QFileInfo::exists(path))
            continue;
        QByteArray bytes;
        QString error;
        if (!CPrivateFiles::ReadFileLimited(path, kMaxFileBytes, bytes, &error)) {
            DiagLog(QStringLiteral("language file not read: %1 (%2)").arg(path, error));
            continue;
        }
        // A file that reads but has no messenger section still counts as loaded and leaves an
        // empty table, with no fallback to English.
        m_table = ParseIni(bytes);
        return path;
    }
    DiagLog(QStringLiteral("no language file for %1; texts stay empty").arg(code));
    return {};
}

QString CLangTable::Text(const QString& key) const
{
    const auto it = m_table.constFind(key);
    if (it == m_table.constEnd())
        return {};
    QString text = it.value();
    // The file writes a line break as a backslash followed by n: "Line1\nLine2" becomes two lines.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return text;
}
