#pragma once

#include "SServerHistoryRow.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>

// The server's conversation search and detail answers (the "uxml" format): an XML
// document with one `row` element per hit or message, wherever it stands, its fields
// as attributes and its text as the element's own text.
//
// The document is read without the XML parser decoding any entity; the text and the
// attribute values are then unescaped once by the rule of these answers (&amp; &quot;
// &apos; &lt; &gt; and &nbsp, which becomes a space). A detail's text is escaped again
// only when it is made into HTML: nothing is unescaped or escaped twice, so "&lt;b&gt;"
// from the server is shown as "<b>", never as "&lt;b&gt;" nor as bold.
class CHistoryAnswer
{
public:
    // The display name of a user key; empty when the directory does not know it.
    using NameOf = std::function<QString(const QString& userKey)>;

    // The rows of an answer, in document order. *ok is false (and nothing is returned)
    // when the answer is not a well-formed document.
    static QList<SHistoryAnswerRow> Parse(QByteArrayView utf8, bool* ok = nullptr);
    // The unescaping rule of the answers, applied once from left to right.
    static QString Unescape(QStringView text);

    // The other participants: `userKeys` split at "|", the own key skipped, names the
    // directory does not know left out, the rest joined with "," (a doubled comma
    // reduced to one).
    static QString Participants(const QString& userKeys, const QString& ownKey, const NameOf& nameOf);
    // A list row of a search hit.
    static SServerHistoryRow SearchRow(const SHistoryAnswerRow& row, const QString& ownKey,
                                       const NameOf& nameOf);
    // A conversation (detail rows, oldest first) as the HTML of the view: the writer's
    // name and "::" before each change of writer, then "- " + text + " [hh:mm:ss]"
    // per message, each on a line of its own.
    static QString ConversationHtml(const QList<SHistoryAnswerRow>& messages);
    // Seconds since 1970 as local time in the format given; empty when not a number.
    static QString LocalTime(const QString& seconds, const QString& format);
};
