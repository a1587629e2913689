/*
 * Splits the program's start command line into its link, host and guest parts; the link after the
 * scheme is cut at "|" into host, ID, command and people.
 */
#include "CCommandLine.h"

QString SStartLink::PendingList() const
{
    return QString(people).replace(QLatin1Char(','), QLatin1Char('|'));
}

QStringList SStartLink::PeopleList() const
{
    QStringList list;
    // Example: people "a,b,,c" becomes "a|b||c" and so the list a, b; the empty third item ends
    // the loop and c is dropped.
    for (QString item : PendingList().split(QLatin1Char('|'))) {
        item.remove(QLatin1Char(','));
        if (item.isEmpty())
            break;
        list << item;
    }
    return list;
}

CCommandLine CCommandLine::FromArguments(const QStringList& arguments)
{
    // The first argument, the program itself, is dropped.
    return CCommandLine(arguments.mid(1).join(QLatin1Char(' ')));
}

QString CCommandLine::LinkText() const
{
    const qsizetype at = m_strLine.indexOf(QLatin1String(kScheme));
    if (at < 0)
        return {};
    QString text = m_strLine.mid(at + qsizetype(qstrlen(kScheme)));
    // Desktop launchers hand the link over without quotes; a trailing one (from a
    // quoted command line) goes with field 4's clean-up.
    return text.trimmed();
}

SStartLink CCommandLine::ParseLink(const QString& linkText)
{
    SStartLink link;
    link.text = linkText;
    // Fields the link lacks come out empty through value().
    const QStringList fields = linkText.split(QLatin1Char('|'));
    link.host = fields.value(0);
    link.id = fields.value(1);
    link.command = fields.value(2);
    link.people = fields.value(3);
    link.people.remove(QLatin1Char('/'));
    link.people.remove(QLatin1Char('"'));
    return link;
}

QString CCommandLine::Host() const
{
    const qsizetype at = m_strLine.indexOf(QLatin1String("-host:"));
    if (at < 0)
        return {};
    // The 6 skips "-host:"; the second trim drops spaces that the 100-character cut leaves at the
    // end.
    return m_strLine.mid(at + 6).trimmed().left(kMaxHostLength).trimmed();
}
