/*
 * Shows HTML read-only in a QTextBrowser and adds entries to the end one paragraph at a time. The
 * constructor installs its own document with a fixed font and style sheet. It sends link clicks
 * through WebTarget, so only addresses accepted there leave the view as linkActivated. Append
 * writes markup at the end; a stamped entry gets an indented first paragraph framed by a dash and
 * a time from StampText. AddParagraph escapes plain text before it calls Append and then scrolls.
 */
#include "COHtmlView.h"

#include "CInertTextDocument.h"
#include "chat/CChatTranscript.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTime>
#include <QTimer>

namespace COM_CONTROL {

// Used as the document's default style sheet, so class names such as dash, date and link in
// appended markup pick up these rules.
const char* const COHtmlView::kPageStyle =
    "html, body, p, font { margin:1px; padding:0; line-height:150%; font-family:verdana; font-size:12px; }"
    ".dash { color:rgb(150,150,150); font-size:11px; }"
    ".date { color:rgb(150,150,150); font-size:11px; }"
    ".progress_wrap { width:60%; height:17px; border:1px solid #ccc; }"
    ".progress { height:17px; background-color:#b8d247; }"
    ".percentage { width:100%; text-align:center; white-space:nowrap; }"
    ".link { color:#00f; text-decoration:underline; }";

COHtmlView::COHtmlView(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("htmlView"));
    auto* page = new CInertTextDocument(this);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    page->setDefaultFont(font);
    page->setDefaultStyleSheet(QString::fromLatin1(kPageStyle));
    page->setDocumentMargin(1);
    setDocument(page);
    // Nothing a click asks for is followed here: web links are reported, the rest dropped.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setWordWrapMode(QTextOption::WrapAnywhere);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl target = WebTarget(link);
        if (target.isValid())
            emit linkActivated(target);
    });
    // A zero-delay timer fires from the event loop, after whoever created the view has had a
    // chance to connect to pageLoaded.
    QTimer::singleShot(0, this, [this] { emit pageLoaded(); });
}

bool COHtmlView::LoadDocument(const QString& html)
{
    document()->setHtml(html);
    return true;
}

QString COHtmlView::StampText(const QTime& time)
{
    // Each field is padded to two digits with zeros, so 9:05:03 gives "[09:05:03]".
    return QStringLiteral("[%1:%2:%3]")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QUrl COHtmlView::WebTarget(const QUrl& link)
{
    return CChatTranscript::UrlTarget(link.toString(QUrl::FullyEncoded));
}

void COHtmlView::Append(const QString& html, bool stamped)
{
    QString markup = html;
    markup.remove(u'\b');
    const QString time = StampText(QTime::currentTime());

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Each entry starts a paragraph of its own; the page's first, empty one is used.
    if (!document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // The number of the entry's first block is kept because character positions shift once the
    // dash is inserted; block numbers before the end do not.
    const int first = cursor.blockNumber();
    cursor.insertHtml(markup);

    if (stamped) {
        QTextBlock block = document()->findBlockByNumber(first);
        QTextCursor at(block);
        QTextBlockFormat indent = block.blockFormat();
        indent.setLeftMargin(15);
        at.setBlockFormat(indent);
        at.insertHtml(QStringLiteral("<span class='dash'>&nbsp;-&nbsp;</span>"));
        // The block is fetched again after the dash went in, because the old handle's length is
        // stale. A block's length counts its closing separator, so position + length - 1 is just
        // after its last character. A block at 10 holding "hi" has length 3, and the time goes at
        // 12, at the end of the entry's first paragraph.
        block = document()->findBlockByNumber(first);
        at.setPosition(block.position() + block.length() - 1);
        at.insertHtml(QStringLiteral("<span class='date'>&nbsp;") + time + QStringLiteral("</span>"));
    }
    emit entryAppended();
}

QString COHtmlView::PlainTextHtml(const QString& text)
{
    // Ampersands first, so that what the escaping writes is not escaped again.
    QString html = text.toHtmlEscaped();
    html.replace(u'\'', QLatin1String("&#39;"));
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(u'\n', QLatin1String("<br>"));
    html.replace(u'\r', QLatin1String("<br>"));
    return html;
}

void COHtmlView::AddParagraph(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\'', QLatin1String("&#39;"));
    escaped.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    escaped.replace(u'\n', QLatin1String("<br>"));
    Append(QStringLiteral("<P><font style='FONT-SIZE: 12px;' >") + escaped + QStringLiteral(" </font></P>"),
           true);
    ScrollToEnd();
}

void COHtmlView::ScrollToEnd()
{
    // The scroll bar's maximum only grows once layout has taken in the new content, so setValue
    // waits for the event loop.
    QTimer::singleShot(0, this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
}

QString COHtmlView::InnerHtml() const
{
    const QString html = document()->toHtml();
    // For "<html><body style='x'><p>a</p></body></html>" the result is "<p>a</p>": the text after
    // the body tag's closing '>' up to the last "</body>", trimmed. Without a body tag the whole
    // markup comes back. A tag with no '>' after it, or no closing tag after that '>', gives an
    // empty string.
    const qsizetype body = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (body < 0)
        return html;
    const qsizetype open = html.indexOf(u'>', body);
    const qsizetype close = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    if (open < 0 || close < open)
        return {};
    return html.mid(open + 1, close - open - 1).trimmed();
}

void COHtmlView::SetInnerHtml(const QString& html)
{
    document()->setHtml(html);
}

void COHtmlView::keyPressEvent(QKeyEvent* event)
{
    // Return, Enter, F5 and Left are consumed here and never reach QTextBrowser; every other key
    // keeps its normal handling.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F5:
    case Qt::Key_Left:
        event->accept();
        return;
    default:
        QTextBrowser::keyPressEvent(event);
    }
}

void COHtmlView::mousePressEvent(QMouseEvent* event)
{
    // Right-button presses are eaten here, so the base class never sees them.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTextBrowser::mousePressEvent(event);
}

void COHtmlView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTextBrowser::mouseDoubleClickEvent(event);
}

void COHtmlView::contextMenuEvent(QContextMenuEvent* event)
{
    // The event is accepted without building anything, so no context menu appears.
    event->accept();
}

} // namespace COM_CONTROL
