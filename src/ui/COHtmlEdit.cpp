/*
 * A QTextEdit used as a composer. It sits on a CInertTextDocument, with rich-text input off and
 * pastes reduced to plain text. ApplyFont builds a character format and keeps it in m_format.
 * ApplyFormat stamps that format, with a fixed line height and margins, on the whole page, so
 * ResetPage, ClearText and SetContentHtml all keep the chosen look. PlainText is the text's way
 * out. The key handlers turn Enter into sendRequested and a released Ctrl+digit into
 * autoTextRequested, and they swallow F5, right clicks and the context menu.
 */
#include "COHtmlEdit.h"

#include "CInertTextDocument.h"
#include "COHtmlView.h"
#include "RgbText.h"
#include "app/CMainData.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace COM_CONTROL {

namespace {

// The integer a size text starts with ("13", "13px", " 9"), 0 when it has none.
int LeadingInt(const QString& text)
{
    // The sign is optional, and only ASCII digits extend the number. "13px" stops at 2 and gives
    // 13; "-" or "px" leaves nothing toInt can read, which gives 0.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
        ++end;
    bool ok = false;
    const int value = trimmed.left(end).toInt(&ok);
    return ok ? value : 0;
}

bool IsFlagOn(const QString& flag)
{
    // Only exactly "1" is on; " 1" or "true" count as off.
    return flag == u"1";
}

// A paste or drop of files only: the chat window sends files dropped on it, so the
// composer leaves such drags to its window instead of typing their paths.
bool OnlyLocalFiles(const QMimeData* source)
{
    if (!source->hasUrls())
        return false;
    const QList<QUrl> urls = source->urls();
    // A drag that claims URLs but has none is not treated as files, so its text can still be
    // typed.
    return !urls.isEmpty() &&
           std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

} // namespace

COHtmlEdit::COHtmlEdit(const CMainData& data, QWidget* parent) : QTextEdit(parent), m_data(data)
{
    setObjectName(QStringLiteral("htmlEdit"));
    setDocument(new CInertTextDocument(this));
    setAcceptRichText(false);
    // Lines break between words; a word longer than the line breaks anywhere rather
    // than widen the page.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(1);
    QFont font(QString::fromLatin1(kPageFace));
    font.setPixelSize(kPagePixelSize);
    document()->setDefaultFont(font);
    // No ApplyFont has run yet, so m_format is empty and only the block format is applied here.
    ResetPage();
    // The owner connects after construction; it hears about the ready page from the loop.
    QTimer::singleShot(0, this, [this] { emit pageLoaded(); });
}

void COHtmlEdit::ResetPage()
{
    // Clearing drops all blocks and their formats, which is why ApplyFormat runs again right
    // after.
    document()->clear();
    ApplyFormat();
}

void COHtmlEdit::ApplyFormat()
{
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    block.setTopMargin(1);
    block.setBottomMargin(1);
    all.mergeBlockFormat(block);
    // setCharFormat restyles the existing text, setBlockCharFormat covers empty paragraphs, and
    // setCurrentCharFormat sets what is typed next at the cursor.
    if (!m_format.properties().isEmpty()) {
        all.setCharFormat(m_format);
        all.setBlockCharFormat(m_format);
        setCurrentCharFormat(m_format);
    }
}

QString COHtmlEdit::PlainText() const
{
    const QString text = document()->toPlainText();
    QString out;
    // Each "\n" grows into two units, so the reserve counts them once more.
    out.reserve(text.size() + text.count(u'\n'));
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == u'\n') {
            out += QLatin1String("\r\n");
            continue;
        }
        // A CR already in the text is below 0x20 and is dropped, so only "\n" produces CR LF:
        // "a\nb" gives "a\r\nb".
        if ((unit < 0x20 && unit != u'\t') || unit == 0xFFFE || unit == 0xFFFF ||
            unit == QChar::ObjectReplacementCharacter)
            continue;
        out += ch;
    }
    return out;
}

void COHtmlEdit::ClearText()
{
    ResetPage();
}

void COHtmlEdit::SetContentHtml(const QString& html)
{
    document()->setHtml(html);
    ApplyFormat();
    // The cursor goes to the end so typing continues after the new content.
    moveCursor(QTextCursor::End);
}

void COHtmlEdit::InsertHtml(const QString& html, EInsertAt where)
{
    // The markup's paragraphs stay paragraphs of their own, apart from what is there.
    QTextCursor cursor(document());
    // On an empty page no extra block is made, which would otherwise leave a blank paragraph
    // beside the markup.
    if (!document()->isEmpty()) {
        if (where == EInsertAt::Start) {
            // The cursor starts at position 0; insertBlock pushes the existing text down, and
            // moving back to the start puts the markup into the new empty first block.
            cursor.insertBlock();
            cursor.movePosition(QTextCursor::Start);
        } else {
            cursor.movePosition(QTextCursor::End);
            cursor.insertBlock();
        }
    }
    cursor.insertHtml(html);
}

QString COHtmlEdit::AutoTextHtml(const QString& phrase)
{
    return QLatin1String("<p>") + COHtmlView::PlainTextHtml(phrase) + QLatin1String("</p>");
}

int COHtmlEdit::PixelSizeFor(const QString& size)
{
    // "9" gives 12, "20px" gives 20, and "" gives 12.
    return std::max(LeadingInt(size), kMinPixelSize);
}

void COHtmlEdit::ApplyFont(const QString& face, const QString& size, const QString& colour)
{
    const CMainSetting::SFont& chat = m_data.m_setting.m_chatFont;
    const QColor textColour = ColorFromRgbText(colour.isEmpty() ? chat.color : colour);

    QTextCharFormat format;
    format.setFontFamilies(QStringList{face.isEmpty() ? QString::fromLatin1(kInterfaceFace) : face});
    format.setProperty(QTextFormat::FontPixelSize, PixelSizeFor(size));
    // A colour that does not parse leaves the foreground unset.
    if (textColour.isValid())
        format.setForeground(textColour);
    format.setFontWeight(IsFlagOn(chat.bold) ? QFont::Bold : QFont::Normal);
    format.setFontItalic(IsFlagOn(chat.italic));
    // One decoration only: underline wins over strike-out.
    const bool underline = IsFlagOn(chat.underline);
    format.setFontUnderline(underline);
    format.setFontStrikeOut(!underline && IsFlagOn(chat.strikeout));
    m_format = format;

    // The document's default font takes the same family and pixel size, for text that carries no
    // format of its own.
    QFont font = document()->defaultFont();
    font.setFamilies(format.fontFamilies().toStringList());
    font.setPixelSize(PixelSizeFor(size));
    document()->setDefaultFont(font);
    ApplyFormat();
}

void COHtmlEdit::ApplyFont(const QString& face, int size, const QColor& colour)
{
    // A size of 0 becomes "" and so 12 pixels; an invalid colour becomes "" and so the chat
    // colour.
    ApplyFont(face, size > 0 ? QString::number(size) : QString(),
              colour.isValid() ? RgbText(colour) : QString());
}

void COHtmlEdit::ApplyChatFont()
{
    const CMainSetting::SFont& chat = m_data.m_setting.m_chatFont;
    // A chat size of "10" asks for 14 pixels; a size without a number gives 0 + 4, which
    // PixelSizeFor raises to 12.
    ApplyFont(chat.face, QString::number(LeadingInt(chat.size) + 4), QString());
}

bool COHtmlEdit::event(QEvent* event)
{
    // Backspace always edits, whatever shortcut a window around us has for it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver Backspace as a key press to this editor instead
        // of firing a shortcut.
        if (key->key() == Qt::Key_Backspace) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void COHtmlEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (modifiers & Qt::ControlModifier) {
            // Ctrl+Enter breaks the line exactly as Shift+Enter does, and never sends.
            QKeyEvent shifted(QEvent::KeyPress, key, (modifiers & ~Qt::ControlModifier) | Qt::ShiftModifier,
                              event->text(), event->isAutoRepeat(), event->count());
            QTextEdit::keyPressEvent(&shifted);
            event->setAccepted(shifted.isAccepted());
            return;
        }
        // With Enter-sends off, a plain Enter falls through to QTextEdit, which starts a new
        // paragraph.
        if (!(modifiers & Qt::ShiftModifier) && m_bEnterSends) {
            event->accept();
            emit sendRequested();
            return;
        }
    }
    if (key == Qt::Key_F5) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void COHtmlEdit::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat releases are skipped, so a held key reports once, when it is finally let go.
    if (!event->isAutoRepeat()) {
        const int key = event->key();
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        // Only Alt and Meta are excluded, so Ctrl+Shift+digit also asks for the auto-text; Key_3
        // gives 3.
        if ((modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier)) &&
            key >= Qt::Key_0 && key <= Qt::Key_9)
            emit autoTextRequested(key - Qt::Key_0);
        emit keyReleased(key, modifiers);
    }
    QTextEdit::keyReleaseEvent(event);
}

void COHtmlEdit::mousePressEvent(QMouseEvent* event)
{
    // A right press is swallowed, so it neither moves the cursor nor changes the selection.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void COHtmlEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void COHtmlEdit::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

bool COHtmlEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // A null source or one without text is refused.
    return source && source->hasText() && !OnlyLocalFiles(source);
}

// Whatever is pasted or dropped arrives as its plain text, in the composer's font.
void COHtmlEdit::insertFromMimeData(const QMimeData* source)
{
    // The check repeats here because this override can be reached without canInsertFromMimeData
    // being asked first.
    if (!canInsertFromMimeData(source))
        return;
    QTextCursor cursor = textCursor();
    // Before any ApplyFont the pasted text takes the cursor's own format, so it matches the text
    // around it.
    cursor.insertText(source->text(), m_format.properties().isEmpty() ? cursor.charFormat() : m_format);
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace COM_CONTROL
