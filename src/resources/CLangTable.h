#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QString>

// The language table: every text the user sees is looked up here by key. Texts
// come from "Lang/pallade_<code>.ini" in the program folder, section "messenger".
class CLangTable
{
public:
    // Buffer sizes the loader honours, counted in characters including the
    // terminating zero the original profile reader needed: all key names of the
    // section together, and one text.
    static constexpr int kNamesBufferChars = 12288;
    static constexpr int kTextBufferChars = 1024;
    // A language file larger than this is not read (treated like a missing one).
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

    struct SChoice
    {
        QString code;
        int nSetting = -1; // the setting value to keep in memory afterwards
    };

    // Language code for a LANGUAGE setting value; empty when the system language decides.
    static QString CodeForSetting(int nSetting);
    // Code and replacement setting value for the system's language and territory.
    static SChoice ChoiceForSystem(const QLocale& system);
    // Both rules together: the setting when it names a language, else the system's.
    static SChoice Choose(int nSetting, const QLocale& system);

    // Parses the "messenger" section of a language file (UTF-16 with BOM, or UTF-8).
    static QHash<QString, QString> ParseIni(const QByteArray& bytes);

    // Sets the code and loads the file for it from programDir, falling back to
    // English, then to an empty table. Returns the path actually read (empty if none).
    QString Load(const QString& programDir, const QString& code);

    // The text for key with every backslash-n turned into a line feed; empty when unknown.
    QString Text(const QString& key) const;

    const QString& Code() const { return m_strCode; }
    int Count() const { return int(m_table.size()); }

private:
    QHash<QString, QString> m_table;
    QString m_strCode = QStringLiteral("ko"); // the code before any choice is made
};
