#pragma once

#include <QString>
#include <QStringView>

// Text of past conversations made into the HTML the history view shows. Everything
// that came from a file or the server is escaped first (a tag someone wrote shows as
// text), and only then are spaces and line breaks made into markup.
class CHistoryHtml
{
public:
    // & < > " ' escaped; spaces as "&nbsp;"; each line break (LF, CR LF or a lone CR) as "<br>".
    static QString Escaped(QStringView text);
    // "<P><font style='FONT-SIZE: 12px;' >" + body + " </font></P>"
    static QString Paragraph(const QString& body);
};
