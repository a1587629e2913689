// Any bytes as the server's answer to a conversation search or detail: the rows are
// read, made into list rows and into the conversation view, as the client does it.
#include "history/CHistoryAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString NameOf(const QString& key)
{
    // Some keys are known, one with commas in its name.
    if (key == u"U001")
        return QStringLiteral("Arvid");
    if (key == u"U002")
        return QStringLiteral(",Brana,,");
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool ok = false;
    const QList<SHistoryAnswerRow> rows =
        CHistoryAnswer::Parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), &ok);
    if (!ok && !rows.isEmpty())
        std::abort();

    for (const SHistoryAnswerRow& row : rows) {
        const SServerHistoryRow listed = CHistoryAnswer::SearchRow(row, QStringLiteral("U001"), NameOf);
        if (listed.participants.contains(QLatin1String(",,")) || listed.mark != u"S")
            std::abort();
        // Unescaping only ever shortens.
        if (CHistoryAnswer::Unescape(row.text).size() > row.text.size())
            std::abort();
    }

    // Whatever the rows hold, the view's markup is only our own: with the paragraph
    // and the line breaks taken out, no character that makes markup is left.
    QString html = CHistoryAnswer::ConversationHtml(rows);
    const QString open = QStringLiteral("<P><font style='FONT-SIZE: 12px;' >");
    const QString close = QStringLiteral(" </font></P>");
    if (!html.startsWith(open) || !html.endsWith(close))
        std::abort();
    html = html.mid(open.size(), html.size() - open.size() - close.size());
    html.remove(QStringLiteral("<br>"));
    for (QChar c : {u'<', u'>', u'"', u'\''})
        if (html.contains(c))
            std::abort();
    return 0;
}
