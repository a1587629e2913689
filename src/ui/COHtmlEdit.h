#pragma once

#include <QColor>
#include <QTextCharFormat>
#include <QTextEdit>

class CMainData;

namespace COM_CONTROL {

// The message composer: the message box of the chat window and the body editor of the
// memo window. What leaves it is always plain text; the font, size, colour and style
// only change how the text looks while it is typed.
//
// The chat window uses it like this:
//   auto* edit = new COHtmlEdit(data, this);         // object name "htmlEdit", id 789
//   connect(edit, &COHtmlEdit::pageLoaded, edit, &COHtmlEdit::ApplyChatFont);
//   connect(edit, &COHtmlEdit::sendRequested, ...);  // Enter: PlainText().trimmed(), then ClearText()
//   connect(edit, &COHtmlEdit::keyReleased, ...);    // typing notices
//   connect(edit, &COHtmlEdit::autoTextRequested, this, [=](int digit) {
//       edit->SetContentHtml(COHtmlEdit::AutoTextHtml(data.m_setting.m_autoText.s[digit]));
//   });
// and calls ApplyChatFont again after the font dialog was closed with OK. The memo
// window calls SetEnterSends(false) and answers pageLoaded with ApplyFont("", "13", "RGB(0,0,0)").
//
// Keys: Enter without Shift or Ctrl asks to send (when SetEnterSends is on) and types
// nothing; Shift+Enter and Ctrl+Enter break the line; Ctrl with a digit, released,
// asks for that auto-text; F5 does nothing; the right button opens no menu.
class COHtmlEdit : public QTextEdit
{
    Q_OBJECT
public:
    // The page's own font before any ApplyFont, and the face an empty face stands for.
    static constexpr const char* kPageFace = "Verdana";
    static constexpr const char* kInterfaceFace = "Verdana";
    static constexpr int kPagePixelSize = 12;
    // The smallest text the composer shows, in pixels.
    static constexpr int kMinPixelSize = 12;

    explicit COHtmlEdit(const CMainData& data, QWidget* parent = nullptr);

    // The text of the page without markup: paragraphs and line breaks become CR LF, as
    // the messages of other clients carry them. Characters an XML document cannot hold
    // (C0 controls but tab, LF and CR; U+FFFE, U+FFFF) and object placeholders are left out.
    QString PlainText() const;

    // Empties the page; the font applied last stays for what is typed next.
    void ClearText();

    // Replaces the page with our own markup (the auto-texts: "<p>...</p>" with "<br>"),
    // shown in the font applied last. Never pass text from other people unescaped.
    void SetContentHtml(const QString& html);
    // Inserts our own markup, or a quote that was escaped or shown in a read-only view
    // before (the memo reply), at the start or the end of the page. The markup keeps its
    // own look; it still leaves the composer as plain text.
    enum class EInsertAt
    {
        Start,
        End,
    };
    void InsertHtml(const QString& html, EInsertAt where);
    // The markup of an auto-text phrase: escaped, line breaks as "<br>", in one paragraph.
    static QString AutoTextHtml(const QString& phrase);

    // Styles every paragraph, and what is typed next:
    //  - an empty colour (or one that is not a colour) takes the chat colour setting;
    //  - an empty face takes the interface face;
    //  - an empty size, or one below 12, is 12 pixels; any other size is pixels as given;
    //  - bold and italic follow the chat font's BOLD and ITALIC flags; the line is
    //    underlined when UNDERLINE is "1", else struck through when STRIKEOUT is "1".
    void ApplyFont(const QString& face, const QString& size, const QString& colour);
    // The same with values: a size of 0 or less counts as empty, an invalid colour as empty.
    void ApplyFont(const QString& face, int size, const QColor& colour);
    // The chat window's font: the chat face, the chat size + 4, the chat colour.
    void ApplyChatFont();

    // The pixel size ApplyFont gives a size text: its leading integer, at least 12.
    static int PixelSizeFor(const QString& size);

    // Enter sends (the chat window) or starts a new paragraph (the memo window).
    void SetEnterSends(bool sends) { m_bEnterSends = sends; }
    bool EnterSends() const { return m_bEnterSends; }

    // The format ApplyFont gave the text (empty until the first ApplyFont).
    const QTextCharFormat& AppliedFormat() const { return m_format; }

signals:
    // The page is ready (once, from the event loop after construction): the owner
    // answers with its font.
    void pageLoaded();
    // Enter without Shift or Ctrl.
    void sendRequested();
    // Every key released in the composer (not the repeats of a held key).
    void keyReleased(int key, Qt::KeyboardModifiers modifiers);
    // Ctrl with a digit key 0 to 9, released.
    void autoTextRequested(int digit);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void ResetPage();
    void ApplyFormat();

    const CMainData& m_data;
    QTextCharFormat m_format;
    bool m_bEnterSends = true;
};

} // namespace COM_CONTROL
