/*
 * Turns stored text into the markup of the history view. Escaped converts each character to its
 * HTML form in one pass, and Paragraph wraps a body in the view's paragraph and font markup.
 * Paragraph escapes nothing, so callers escape first and wrap second.
 */
#include "CHistoryHtml.h"

QString CHistoryHtml::Escaped(QStringView text)
{
    QString html;
    // A quarter extra covers a few escapes without regrowing; more escapes just let the string
    // grow.
    html.reserve(text.size() + text.size() / 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'&':
            html += QLatin1String("&amp;");
            break;
        case u'<':
            html += QLatin1String("&lt;");
            break;
        case u'>':
            html += QLatin1String("&gt;");
            break;
        case u'"':
            html += QLatin1String("&quot;");
            break;
        case u'\'':
            html += QLatin1String("&#39;");
            break;
        case u' ':
            html += QLatin1String("&nbsp;");
            break;
        case u'\r':
            // For "a\r\nb" the CR adds nothing and the LF adds the one "<br>", giving "a<br>b"; a
            // CR followed by anything else, or standing last, makes its own break.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                break; // the line feed after it makes the break
            html += QLatin1String("<br>");
            break;
        case u'\n':
            html += QLatin1String("<br>");
            break;
        default:
            html += c;
        }
    }
    return html;
}

QString CHistoryHtml::Paragraph(const QString& body)
{
    return QStringLiteral("<P><font style='FONT-SIZE: 12px;' >") + body + QStringLiteral(" </font></P>");
}
