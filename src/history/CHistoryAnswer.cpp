/*
 * Turns the server's history answers, XML with row elements, into rows of attributes and text, and
 * then into search-result rows and conversation HTML. Parse hands every attribute and text piece
 * to Unescape, so entities are decoded once, by its own table. Participants and LocalTime build
 * the display pieces that SearchRow and ConversationHtml use.
 */
#include "CHistoryAnswer.h"

#include "CHistoryHtml.h"

#include <QDateTime>

#include <pugixml.hpp>

#include <cstring>

namespace {

// No entity is decoded by the parser: the answers' own rule does that afterwards.
constexpr unsigned kParseFlags = pugi::parse_default & ~pugi::parse_escapes;

QString Attribute(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute a = node.attribute(name);
    // A missing attribute gives an empty string.
    return a ? CHistoryAnswer::Unescape(QString::fromUtf8(a.value())) : QString();
}

// The element's own text: its text and CDATA children, in order. CDATA is taken as
// it stands; it holds no references.
QString OwnText(const pugi::xml_node& node)
{
    QString text;
    // Element, comment and other children are skipped, so text nested inside a child element is
    // not part of the row's text.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata)
            text += CHistoryAnswer::Unescape(QString::fromUtf8(child.value()));
        else if (child.type() == pugi::node_cdata)
            text += QString::fromUtf8(child.value());
    }
    return text;
}

class RowCollector : public pugi::xml_tree_walker
{
public:
    explicit RowCollector(QList<SHistoryAnswerRow>& rows) : m_rows(rows) {}
    bool for_each(pugi::xml_node& node) override
    {
        // Every element named row, at any depth and in document order, becomes one row. Returning
        // true keeps the walk going.
        if (node.type() != pugi::node_element || std::strcmp(node.name(), "row") != 0)
            return true;
        SHistoryAnswerRow row;
        row.timestamp = Attribute(node, "timestamp");
        row.roomKey = Attribute(node, "roomkey");
        row.userKey = Attribute(node, "userkey");
        row.uuid = Attribute(node, "uuid");
        row.name = Attribute(node, "name");
        row.roomOne = Attribute(node, "roomone");
        row.text = OwnText(node);
        m_rows.append(std::move(row));
        return true;
    }

private:
    QList<SHistoryAnswerRow>& m_rows;
};

} // namespace

QList<SHistoryAnswerRow> CHistoryAnswer::Parse(QByteArrayView utf8, bool* ok)
{
    QList<SHistoryAnswerRow> rows;
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(utf8.data(), size_t(utf8.size()), kParseFlags, pugi::encoding_utf8);
    // A document that does not parse yields no rows, with *ok set to false when asked for.
    if (ok)
        *ok = bool(result);
    if (!result)
        return rows;
    RowCollector collector(rows);
    doc.traverse(collector);
    return rows;
}

QString CHistoryAnswer::Unescape(QStringView text)
{
    struct SEntity
    {
        QLatin1String name;
        QChar value;
    };
    // "&nbsp" stands for a space with or without its semicolon.
    static const SEntity kEntities[] = {
        {QLatin1String("&amp;"), u'&'}, {QLatin1String("&quot;"), u'"'}, {QLatin1String("&apos;"), u'\''},
        {QLatin1String("&lt;"), u'<'},  {QLatin1String("&gt;"), u'>'},   {QLatin1String("&nbsp;"), u' '},
        {QLatin1String("&nbsp"), u' '},
    };
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) == u'&') {
            bool matched = false;
            for (const SEntity& e : kEntities) {
                // The first matching name wins, which is why "&nbsp;" comes before "&nbsp": with a
                // semicolon both match, and only the longer one consumes it. Decoding takes one
                // pass: "&amp;lt;" becomes "&lt;", not "<", because the scan goes on after the
                // replacement. An unknown entity or a bare "&" is copied as it stands.
                if (text.sliced(i).startsWith(e.name)) {
                    out += e.value;
                    i += e.name.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

QString CHistoryAnswer::Participants(const QString& userKeys, const QString& ownKey, const NameOf& nameOf)
{
    QStringList names;
    // Empty pieces between bars, the own key and keys without a name are all dropped. For
    // "A|ME||B" with own key ME, it names A and B.
    for (const QString& key : userKeys.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (key == ownKey)
            continue;
        const QString name = nameOf ? nameOf(key) : QString();
        if (!name.isEmpty())
            names << name;
    }
    QString joined = names.join(QLatin1Char(','));
    // A name that starts or ends with a comma would give two commas at the join. The loop shrinks
    // every run of commas to one.
    while (joined.contains(QLatin1String(",,")))
        joined.replace(QLatin1String(",,"), QLatin1String(","));
    return joined;
}

QString CHistoryAnswer::LocalTime(const QString& seconds, const QString& format)
{
    bool ok = false;
    const qint64 value = seconds.trimmed().toLongLong(&ok);
    // Text that is not a whole number gives an empty time instead of the epoch.
    if (!ok)
        return {};
    return QDateTime::fromSecsSinceEpoch(value).toLocalTime().toString(format);
}

SServerHistoryRow CHistoryAnswer::SearchRow(const SHistoryAnswerRow& row, const QString& ownKey,
                                            const NameOf& nameOf)
{
    SServerHistoryRow out;
    out.participants = Participants(row.userKey, ownKey, nameOf);
    out.preview = row.text;
    out.time = LocalTime(row.timestamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    out.mark = QStringLiteral("S");
    out.uuid = row.uuid;
    return out;
}

QString CHistoryAnswer::ConversationHtml(const QList<SHistoryAnswerRow>& messages)
{
    QString body;
    const QString* previousWriter = nullptr;
    for (const SHistoryAnswerRow& m : messages) {
        // The writer's name heads each run of consecutive messages with the same user key. For
        // writers A, A, B, the body has A's name, two lines, then B's name and one line. The
        // pointer into messages stays valid because the list is not changed during the loop.
        if (!previousWriter || *previousWriter != m.userKey)
            body += CHistoryHtml::Escaped(m.name) + QStringLiteral("::<br>");
        previousWriter = &m.userKey;
        body += QStringLiteral("- ") + CHistoryHtml::Escaped(m.text) + QStringLiteral(" [") +
                LocalTime(m.timestamp, QStringLiteral("HH:mm:ss")) + QStringLiteral("]<br>");
    }
    return CHistoryHtml::Paragraph(body);
}
