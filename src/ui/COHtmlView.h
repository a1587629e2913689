#pragma once

#include <QTextBrowser>
#include <QUrl>

namespace COM_CONTROL {

// A read-only page of HTML: the history browser, the memo reading window and the
// whole-message popup show their texts in it. The page has its own look (Verdana 12
// pixels, one and a half lines, small grey dash and time of stamped entries, blue
// links) from a style sheet every loaded or appended markup is read with.
//
// Markup shown here is rich text only: no script runs, and nothing a page names is
// fetched (no images, files or network). A click on a link opens nothing by itself:
// the view emits linkActivated for web links (http and https; "www." is taken as
// http) and drops every other kind; the owner hands the address to
// QDesktopServices::openUrl.
//
// Text from other people goes in through AddParagraph (escaped here) or is escaped
// by the caller before Append, LoadDocument or SetInnerHtml.
class COHtmlView : public QTextBrowser
{
    Q_OBJECT
public:
    // The page's style rules, as the whole document is read with them.
    static const char* const kPageStyle;

    explicit COHtmlView(QWidget* parent = nullptr);

    // Replaces the whole document with the markup (a full page or a fragment).
    bool LoadDocument(const QString& html);

    // Adds an entry at the end. Backspace characters are dropped. A stamped entry gets
    // a left indent of 15 pixels, " - " before its first paragraph and the local time
    // "[hh:mm:ss]" after it, both in the page's small grey.
    void Append(const QString& html, bool stamped);
    // Adds a paragraph of plain text, stamped: the text is escaped, its line breaks
    // become "<br>", and the page scrolls to its end.
    void AddParagraph(const QString& text);

    // The markup inside the body, and its replacement.
    QString InnerHtml() const;
    void SetInnerHtml(const QString& html);

    // Plain text as markup: escaped (apostrophes too), every line break (CR LF, LF or
    // CR alone) as "<br>".
    static QString PlainTextHtml(const QString& text);
    // The time text of a stamp, "[%02d:%02d:%02d]" of the local time.
    static QString StampText(const QTime& time);
    // The web address a link stands for, or an invalid URL when it is not one to open.
    static QUrl WebTarget(const QUrl& link);

    // Scrolls to the end once the page has been laid out.
    void ScrollToEnd();

signals:
    // The page is ready (once, from the event loop after construction).
    void pageLoaded();
    // An entry was appended.
    void entryAppended();
    // A web link was clicked.
    void linkActivated(const QUrl& url);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace COM_CONTROL
