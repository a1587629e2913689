/*
 * Builds log text for received messages with secret attribute values hidden. MessageLogLine cuts a
 * long message and passes it to MaskSecrets, which scans start tags by hand, reads each quoted
 * attribute and, where IsSecret matches the tag and attribute name, copies the text up to the
 * value and writes "****" in its place.
 */
#include "MessageLog.h"

namespace COM_SOCKET {

namespace {

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u':';
}

// Names compare exactly and case-sensitively, so only the upper-case spellings listed here are
// masked.
bool IsSecret(QStringView tag, QStringView attribute)
{
    if (attribute == u"PASS" || attribute == u"CARD" || attribute == u"MYSIPPASS" ||
        attribute == u"AUTOLOGINKEY")
        return true;
    if (tag == u"PASSWORD" && attribute == u"VALUE")
        return true;
    return tag == u"WEBAUTOLOGIN" && attribute == u"KEY";
}

} // namespace

QString MessageLogLine(const QString& message)
{
    // For example, a 100000-character message logs its first 65536 characters, masked, then " ...
    // (100000 characters in all)".
    if (message.size() <= kMessageLoggedWhole)
        return MaskSecrets(message);
    // A secret cut at the end is masked to the end.
    return MaskSecrets(message.left(kMessageLoggedWhole)) +
           QStringLiteral(" ... (%1 characters in all)").arg(message.size());
}

QString MaskSecrets(const QString& text)
{
    // Hand scan instead of a regular expression: directory parts run to megabytes.
    QString out;
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        // Only a '<' followed by a letter or '_' opens a tag, so end tags, comments and a lone '<'
        // in text are passed over.
        if (s[i] != u'<' || i + 1 >= n || !(s[i + 1].isLetter() || s[i + 1] == u'_')) {
            ++i;
            continue;
        }
        // A start tag: its name, then attributes up to '>'.
        qsizetype p = i + 1;
        while (p < n && IsNameChar(s[p]))
            ++p;
        const QStringView tag(s + i + 1, p - i - 1);
        // Attributes end at '>' or at a '<', which the outer loop then examines as a possible new
        // tag.
        while (p < n && s[p] != u'>' && s[p] != u'<') {
            if (s[p].isSpace() || s[p] == u'/') {
                ++p;
                continue;
            }
            const qsizetype nameStart = p;
            while (p < n && IsNameChar(s[p]))
                ++p;
            const QStringView name(s + nameStart, p - nameStart);
            if (name.isEmpty()) {
                ++p;
                continue;
            }
            while (p < n && s[p].isSpace())
                ++p;
            // An attribute without '=' is skipped, and the loop reads whatever follows as the next
            // name.
            if (p >= n || s[p] != u'=')
                continue;
            ++p;
            while (p < n && s[p].isSpace())
                ++p;
            if (p >= n || (s[p] != u'"' && s[p] != u'\''))
                continue;
            const QChar quote = s[p];
            const qsizetype valueStart = ++p;
            while (p < n && s[p] != quote)
                ++p;
            // An empty value is left as it is. A masked value copies the text up to its opening
            // quote, and copying resumes at the closing quote, or at the end of the text when no
            // closing quote comes.
            if (IsSecret(tag, name) && p > valueStart) {
                out.append(s + copied, valueStart - copied);
                out.append(QStringLiteral("****"));
                copied = p;
            }
            if (p < n)
                ++p; // closing quote
        }
        i = p;
    }
    // Nothing was masked, so the input string is returned without building a new one.
    if (copied == 0)
        return text;
    out.append(s + copied, n - copied);
    return out;
}

} // namespace COM_SOCKET
