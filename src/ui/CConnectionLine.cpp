/*
 * A label, hidden at first, that shows the reconnection state: TextFor builds the text from the
 * session and the strings in CMainData, and Show sets it and shows or hides the line.
 */
#include "CConnectionLine.h"

#include "app/CMainData.h"
#include "app/CSessionController.h"

#include <QDateTime>
#include <QLocale>

namespace DLG_UI {

CConnectionLine::CConnectionLine(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("connectionLine"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("background: #FFF4E0; color: #7A4B00; padding: 4px;"));
    hide();
}

QString CConnectionLine::TextFor(const CMainData& data, const CSessionController* session)
{
    if (!session || !session->IsReconnecting())
        return {};
    const QDateTime next = session->NextAttempt();
    if (!next.isValid())
        return data.Text(QStringLiteral("MAIN_CONNECTION_LOST"));
    // The retry text's placeholder takes the time of the next attempt in the user's short locale
    // format.
    return data.Text(QStringLiteral("MAIN_CONNECTION_RETRY"))
        .arg(QLocale().toString(next.time(), QLocale::ShortFormat));
}

void CConnectionLine::Show(const QString& text)
{
    // An empty text hides the line but leaves the old text in the label.
    if (!text.isEmpty())
        setText(text);
    setVisible(!text.isEmpty());
}

} // namespace DLG_UI
