#pragma once

#include <QString>
#include <QStringList>

// What the program was started with: a web link to a chat, "-host:" and "-guest".
struct SStartLink
{
    QString host;    // field 1
    QString id;      // field 2: the messenger ID the link is for
    QString command; // field 3: only "chat" is acted on
    QString people;  // field 4: messenger IDs separated by ","; "/" and '"' removed
    QString text;    // the whole link text after the scheme

    // Field 4 as the pending chat list ("," turned into "|").
    QString PendingList() const;
    // The people, until the first empty one, commas left in an item removed.
    QStringList PeopleList() const;
};

class CCommandLine
{
public:
    static constexpr const char* kScheme = "orbelintalk://";
    static constexpr int kMaxHostLength = 100;

    explicit CCommandLine(const QString& commandLine) : m_strLine(commandLine) {}
    // The arguments after the program, joined by spaces as one command line.
    static CCommandLine FromArguments(const QStringList& arguments);

    bool HasLink() const { return m_strLine.contains(QLatin1String(kScheme)); }
    // The link text after the scheme (an opening quote before it, as some launchers
    // add, is skipped; none is needed).
    QString LinkText() const;
    static SStartLink ParseLink(const QString& linkText);

    bool HasHost() const { return m_strLine.contains(QLatin1String("-host:")); }
    // Everything behind "-host:", trimmed, at most 100 characters.
    QString Host() const;
    bool IsGuest() const { return m_strLine.contains(QLatin1String("-guest")); }

private:
    QString m_strLine;
};
