// The message composer, the read-only HTML view, the whole-message popup and the font
// dialog: keys, what leaves the composer, the font rules, what others' text can and
// cannot do in the views, and the choice the font dialog returns.
#include "app/CMainData.h"
#include "support/EventWait.h"
#include "support/QtPrinters.h"
#include "ui/CColorListBox.h"
#include "ui/CDlgFont.h"
#include "ui/COHtmlEdit.h"
#include "ui/COHtmlView.h"
#include "ui/CPopMessageView.h"
#include "ui/RgbText.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using COM_CONTROL::CColorListBox;
using COM_CONTROL::COHtmlEdit;
using COM_CONTROL::COHtmlView;
using DLG_UI::CDlgFont;
using DLG_UI::CPopMessageView;

namespace {

// Program directory and English texts loaded, which the composer and the font dialog read.
struct SData
{
    CMainData data;
    SData()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    }
};

// Every anchor and image a document holds, as its text shows them.
struct SMarkup
{
    QStringList anchors;
    int images = 0;
};

// Walks every block and every fragment of each block. Adjacent text with the same anchor format
// forms one fragment, so a link counts once. Each image fragment adds one.
SMarkup MarkupOf(const QTextDocument* document)
{
    SMarkup found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                found.anchors += fragment.charFormat().anchorHref();
            if (fragment.charFormat().isImageFormat())
                ++found.images;
        }
    return found;
}

// The character format of the text at a position (the character after it).
QTextCharFormat FormatAt(const QTextEdit& edit, int position)
{
    // QTextCursor::charFormat reports the character before the cursor, so the cursor goes one past
    // the position. FormatAt(edit, 0) therefore reads the first character.
    QTextCursor cursor(edit.document());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

void Paste(COHtmlEdit& edit, QMimeData* mime)
{
    // The clipboard takes ownership of the mime data, so callers pass a new object and never
    // delete it.
    QApplication::clipboard()->setMimeData(mime);
    edit.paste();
}

// Script, an image with an onerror handler, a javascript link, an entity and both kinds of quote.
// Every view must show all of it as literal text.
const QString kHostile = QStringLiteral("<script>alert(1)</script><img src=x onerror=alert(2)>"
                                        "<a href=\"javascript:alert(3)\">go</a> &amp; 'q' \"d\"");

} // namespace

// ---- composer: keys ----

TEST(HtmlEditKeys, EnterSendsShiftAndCtrlEnterBreakTheLineCtrlDigitAsksForAutoText)
{
    // One key pressed between typing ab and typing c, with the resulting sends, text and auto-text
    // request.
    struct SCase
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool enterSends;
        int sends;
        // Line breaks come back from PlainText as CR LF.
        const char* text; // after "ab", the key, and "c"
        int autoText;     // -1: none asked
    };
    const SCase cases[] = {
        {"Enter sends", Qt::Key_Return, Qt::NoModifier, true, 1, "abc", -1},
        {"keypad Enter sends", Qt::Key_Enter, Qt::KeypadModifier, true, 1, "abc", -1},
        {"Shift+Enter breaks", Qt::Key_Return, Qt::ShiftModifier, true, 0, "ab\r\nc", -1},
        {"Ctrl+Enter breaks", Qt::Key_Return, Qt::ControlModifier, true, 0, "ab\r\nc", -1},
        {"Ctrl+keypad Enter breaks", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true, 0,
         "ab\r\nc", -1},
        {"Ctrl+Shift+Enter breaks", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true, 0,
         "ab\r\nc", -1},
        {"Enter in the memo body is a new paragraph", Qt::Key_Return, Qt::NoModifier, false, 0, "ab\r\nc",
         -1},
        {"F5 does nothing", Qt::Key_F5, Qt::NoModifier, true, 0, "abc", -1},
        {"Ctrl+3 asks for auto-text 3", Qt::Key_3, Qt::ControlModifier, true, 0, "abc", 3},
        {"Ctrl+0 asks for auto-text 0", Qt::Key_0, Qt::ControlModifier, true, 0, "abc", 0},
        {"Ctrl+9 asks for auto-text 9", Qt::Key_9, Qt::ControlModifier, true, 0, "abc", 9},
        {"a digit alone is typed", Qt::Key_7, Qt::NoModifier, true, 0, "ab7c", -1},
        {"Ctrl+Alt+digit is no auto-text", Qt::Key_5, Qt::ControlModifier | Qt::AltModifier, true, 0, "ab5c",
         -1},
    };
    SData d;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        COHtmlEdit edit(d.data);
        // Off stands for the memo body, where Enter starts a paragraph instead of sending.
        edit.SetEnterSends(c.enterSends);
        QSignalSpy sends(&edit, &COHtmlEdit::sendRequested);
        QSignalSpy autoTexts(&edit, &COHtmlEdit::autoTextRequested);
        QSignalSpy released(&edit, &COHtmlEdit::keyReleased);
        QTest::keyClicks(&edit, QStringLiteral("ab"));
        // Drops the releases from typing ab, so only the tested key's releases are searched.
        released.clear();
        QTest::keyClick(&edit, c.key, c.modifiers);
        // The key's own release, with the modifiers held (QTest also releases the modifier keys).
        const auto ownRelease =
            std::find_if(released.begin(), released.end(),
                         [&](const QList<QVariant>& args) { return args.at(0).toInt() == int(c.key); });
        ASSERT_NE(ownRelease, released.end());
        EXPECT_EQ(ownRelease->at(1).value<Qt::KeyboardModifiers>(), c.modifiers);
        QTest::keyClicks(&edit, QStringLiteral("c"));
        EXPECT_EQ(sends.size(), c.sends);
        // Ctrl with a digit types nothing, but Ctrl+Alt with a digit types the digit.
        EXPECT_EQ(edit.PlainText(), QString::fromLatin1(c.text));
        if (c.autoText < 0) {
            EXPECT_TRUE(autoTexts.isEmpty());
        } else {
            ASSERT_EQ(autoTexts.size(), 1);
            EXPECT_EQ(autoTexts.front().at(0).toInt(), c.autoText);
        }
    }
}

// pageLoaded is queued, not emitted from the constructor, so an owner connecting right after
// construction still receives it. A key held down sends repeated press and release pairs; only the
// final release counts, so one release and one auto-text request result.
TEST(HtmlEditKeys, HeldKeysReportOneReleaseAndThePageReportsItselfReadyOnce)
{
    SData d;
    COHtmlEdit edit(d.data);
    QSignalSpy loaded(&edit, &COHtmlEdit::pageLoaded);
    QSignalSpy released(&edit, &COHtmlEdit::keyReleased);
    QSignalSpy autoTexts(&edit, &COHtmlEdit::autoTextRequested);
    EXPECT_TRUE(loaded.isEmpty()); // the owner may still connect after construction
    DrainEvents();
    EXPECT_EQ(loaded.size(), 1);

    // A held Ctrl+2 repeats press and release pairs; only the last, real release counts.
    for (int i = 0; i < 3; ++i) {
        // The second and third presses carry the auto-repeat flag.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, QStringLiteral("2"), i > 0);
        QApplication::sendEvent(&edit, &press);
        // The first two releases carry the auto-repeat flag and the last does not.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_2, Qt::ControlModifier, QStringLiteral("2"), i < 2);
        QApplication::sendEvent(&edit, &release);
    }
    EXPECT_EQ(released.size(), 1);
    EXPECT_EQ(autoTexts.size(), 1);
    // Ctrl+2 inserts no character.
    EXPECT_EQ(edit.PlainText(), QString());
    DrainEvents();
    // A second drain does not report the page loaded again.
    EXPECT_EQ(loaded.size(), 1);
}

// ---- composer: what leaves it ----

TEST(HtmlEditText, PastedRichTextArrivesAsPlainTextInTheComposersFont)
{
    SData d;
    COHtmlEdit edit(d.data);
    // The composer's font: Gulim, 15 pixels, blue. Pasted text must take this format too.
    edit.ApplyFont(QStringLiteral("Gulim"), QStringLiteral("15"), QStringLiteral("RGB(0,0,255)"));
    QTest::keyClicks(&edit, QStringLiteral("hi "));

    auto* mime = new QMimeData;
    // The HTML holds bold, size, colour, an image, a link and a table. The plain-text form is what
    // arrives, with its newline stored as CR LF.
    mime->setHtml(
        QStringLiteral("<b style='font-size:40px;color:red'>bold</b><img src='file:///etc/hosts'>"
                       "<a href='http://x.example/'>link</a><table><tr><td>cell</td></tr></table>"));
    mime->setText(QStringLiteral("bold link\ncell"));
    Paste(edit, mime);

    EXPECT_EQ(edit.PlainText(), QStringLiteral("hi bold link\r\ncell"));
    const SMarkup markup = MarkupOf(edit.document());
    EXPECT_TRUE(markup.anchors.isEmpty());
    EXPECT_EQ(markup.images, 0);
    // Every pasted character looks like what is typed: no bold, no 40 pixels, no red.
    for (int at : {3, 8, 12}) {
        SCOPED_TRACE(at);
        const QTextCharFormat format = FormatAt(edit, at);
        EXPECT_EQ(format.property(QTextFormat::FontPixelSize).toInt(), 15);
        EXPECT_EQ(format.foreground().color(), QColor(0, 0, 255));
        EXPECT_NE(format.fontWeight(), QFont::Bold);
        EXPECT_FALSE(format.isAnchor());
    }
}

// What PlainText returns for each kind of content; ClearText must then leave it empty.
TEST(HtmlEditText, PlainTextOfTheComposer)
{
    struct SCase
    {
        const char* name;
        std::function<void(COHtmlEdit&)> fill;
        QString expected;
    };
    const SCase cases[] = {
        {"nothing", [](COHtmlEdit&) {}, QString()},
        {"an auto-text: breaks and markup characters kept as text",
         [](COHtmlEdit& e) {
             // AutoTextHtml keeps markup characters as literal text and turns a lone LF into CR
             // LF, like CR LF.
             e.SetContentHtml(
                 COHtmlEdit::AutoTextHtml(QStringLiteral("Hello <b>&amp;\r\nthanks 'a' \"b\"\nbye")));
         },
         QStringLiteral("Hello <b>&amp;\r\nthanks 'a' \"b\"\r\nbye")},
        {"paragraphs and line breaks of our own markup",
         [](COHtmlEdit& e) { e.SetContentHtml(QStringLiteral("<p>one<br>two</p><p>three</p>")); },
         QStringLiteral("one\r\ntwo\r\nthree")},
        {"a memo reply: a quote below what is typed, then text typed above it",
         [](COHtmlEdit& e) {
             // The &nbsp; paragraph comes back as a single space. Start inserts above the quote
             // already placed at End.
             e.InsertHtml(QStringLiteral("<p>&nbsp;</p><p>-----</p><p>quoted <b>bold</b> &lt;x&gt;</p>"),
                          COHtmlEdit::EInsertAt::End);
             e.InsertHtml(QStringLiteral("<p>top</p>"), COHtmlEdit::EInsertAt::Start);
         },
         QStringLiteral("top\r\n \r\n-----\r\nquoted bold <x>")},
        {"characters no XML message can carry are left out",
         [](COHtmlEdit& e) {
             // The literal is split so the hex escapes \x01 and \x1f stop before b and c, which
             // are hex digits. Control characters except tab, U+FFFE, U+FFFF and the object
             // replacement character are dropped.
             e.insertPlainText(QStringLiteral("a\x01"
                                              "b\x1f"
                                              "c\tq") +
                               QChar(0xFFFE) + QChar(0xFFFF) + QChar(QChar::ObjectReplacementCharacter) +
                               QStringLiteral("d"));
         },
         QStringLiteral("abc\tqd")},
        {"pasted text with CR LF keeps one break per line",
         [](COHtmlEdit& e) {
             auto* mime = new QMimeData;
             mime->setText(QStringLiteral("x\r\ny\rz"));
             // CR LF and a lone CR each become one CR LF.
             Paste(e, mime);
         },
         QStringLiteral("x\r\ny\r\nz")},
        {"a paste of files types nothing (the chat window sends them)",
         [](COHtmlEdit& e) {
             auto* mime = new QMimeData;
             // Only a local file URL is given, with no text form, so nothing is typed.
             mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
             Paste(e, mime);
         },
         QString()},
        {"a pasted web address is text",
         [](COHtmlEdit& e) {
             auto* mime = new QMimeData;
             // With a URL and its text both present, the text is what is typed.
             mime->setUrls({QUrl(QStringLiteral("https://x.example/p"))});
             mime->setText(QStringLiteral("https://x.example/p"));
             Paste(e, mime);
         },
         QStringLiteral("https://x.example/p")},
    };
    SData d;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        COHtmlEdit edit(d.data);
        c.fill(edit);
        EXPECT_EQ(edit.PlainText(), c.expected);
        edit.ClearText();
        EXPECT_EQ(edit.PlainText(), QString());
    }
}

// ---- composer: font ----

TEST(HtmlEditFont, SizeFaceColourAndStyleRules)
{
    // Face, size and colour go to ApplyFont. The style flags come from the chat font setting, one
    // character each. The want fields are what every character ends up with.
    struct SCase
    {
        const char* face;
        const char* size;
        const char* colour;
        const char* flags; // BOLD, ITALIC, STRIKEOUT, UNDERLINE
        const char* wantFace;
        int wantPixels;
        QColor wantColour;
        bool bold, italic, strike, underline;
    };
    // The chat colour setting in every row is RGB(0,0,128).
    const QColor navy(0, 0, 128);
    // Rules seen in the rows: an empty face gives Verdana. A size below 12, unreadable or negative
    // gives 12. A px suffix is read. An empty colour gives the chat colour. Strikeout applies
    // alone but not together with underline.
    const SCase cases[] = {
        {"Gulim", "13", "RGB(255,0,0)", "0000", "Gulim", 13, QColor(255, 0, 0), false, false, false, false},
        {"", "", "", "0000", "Verdana", 12, navy, false, false, false, false},
        {"Arial", "11", "", "0000", "Arial", 12, navy, false, false, false, false},
        {"Arial", "12", "", "0000", "Arial", 12, navy, false, false, false, false},
        {"Arial", "32", "", "0000", "Arial", 32, navy, false, false, false, false},
        {"Arial", "13px", "", "0000", "Arial", 13, navy, false, false, false, false},
        {"Arial", "big", "", "0000", "Arial", 12, navy, false, false, false, false},
        {"Arial", "-20", "", "0000", "Arial", 12, navy, false, false, false, false},
        {"Arial", "14", "RGB(0,0,0)", "1000", "Arial", 14, QColor(0, 0, 0), true, false, false, false},
        {"Arial", "14", "RGB(0,0,0)", "0100", "Arial", 14, QColor(0, 0, 0), false, true, false, false},
        {"Arial", "14", "RGB(0,0,0)", "0010", "Arial", 14, QColor(0, 0, 0), false, false, true, false},
        {"Arial", "14", "RGB(0,0,0)", "0001", "Arial", 14, QColor(0, 0, 0), false, false, false, true},
        {"Arial", "14", "RGB(0,0,0)", "0011", "Arial", 14, QColor(0, 0, 0), false, false, false, true},
        {"Arial", "14", "RGB(0,0,0)", "1111", "Arial", 14, QColor(0, 0, 0), true, true, false, true},
    };
    SData d;
    d.data.m_setting.m_chatFont.color = QStringLiteral("RGB(0,0,128)");
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face << "/" << c.size << "/" << c.colour << "/" << c.flags);
        auto& chat = d.data.m_setting.m_chatFont;
        // Turns the i-th flag character into the one-character string that the setting stores.
        const auto flag = [&](int i) { return QString(QLatin1Char(c.flags[i])); };
        chat.bold = flag(0);
        chat.italic = flag(1);
        chat.strikeout = flag(2);
        chat.underline = flag(3);

        COHtmlEdit edit(d.data);
        QTest::keyClicks(&edit, QStringLiteral("before"));
        // Applied after "before" is typed, it reformats existing text as well as what follows.
        edit.ApplyFont(QString::fromLatin1(c.face), QString::fromLatin1(c.size),
                       QString::fromLatin1(c.colour));
        // Moves to the end so "after" is appended rather than typed where ApplyFont left the
        // cursor.
        edit.moveCursor(QTextCursor::End);
        QTest::keyClicks(&edit, QStringLiteral("after"));
        // What was there and what comes after look the same.
        for (int at : {2, 8}) {
            SCOPED_TRACE(at);
            const QTextCharFormat format = FormatAt(edit, at);
            EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{QString::fromLatin1(c.wantFace)});
            EXPECT_EQ(format.property(QTextFormat::FontPixelSize).toInt(), c.wantPixels);
            EXPECT_EQ(format.foreground().color(), c.wantColour);
            EXPECT_EQ(format.fontWeight() == QFont::Bold, c.bold);
            EXPECT_EQ(format.fontItalic(), c.italic);
            EXPECT_EQ(format.fontStrikeOut(), c.strike);
            EXPECT_EQ(format.fontUnderline(), c.underline);
        }
        // A sent message empties the composer; the next one keeps the look.
        edit.ClearText();
        QTest::keyClicks(&edit, QStringLiteral("next"));
        EXPECT_EQ(FormatAt(edit, 1).property(QTextFormat::FontPixelSize).toInt(), c.wantPixels);
        EXPECT_EQ(FormatAt(edit, 1).foreground().color(), c.wantColour);
    }
}

// Chat sizes show 4 pixels larger, with a floor of 12: 9 gives 13, 8 gives 12, 5 gives 12, an
// empty size gives 12, 10 gives 14 and 28 gives 32.
TEST(HtmlEditFont, TheChatFontShowsFourPixelsLargerAndNeverBelowTwelve)
{
    struct SCase
    {
        const char* chatSize;
        int pixels;
    };
    const SCase cases[] = {{"9", 13}, {"8", 12}, {"", 12}, {"5", 12}, {"10", 14}, {"28", 32}};
    SData d;
    d.data.m_setting.m_chatFont.face = QStringLiteral("Dotum");
    d.data.m_setting.m_chatFont.color = QStringLiteral("RGB(10,20,30)");
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.chatSize);
        d.data.m_setting.m_chatFont.size = QString::fromLatin1(c.chatSize);
        COHtmlEdit edit(d.data);
        // ApplyChatFont runs on the queued pageLoaded, so the drain below applies it before
        // typing.
        QObject::connect(&edit, &COHtmlEdit::pageLoaded, &edit, &COHtmlEdit::ApplyChatFont);
        DrainEvents();
        QTest::keyClicks(&edit, QStringLiteral("x"));
        const QTextCharFormat format = FormatAt(edit, 0);
        EXPECT_EQ(format.property(QTextFormat::FontPixelSize).toInt(), c.pixels);
        EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Dotum")});
        EXPECT_EQ(format.foreground().color(), QColor(10, 20, 30));
    }

    // The value form: no size and no colour mean 12 pixels in the chat colour.
    COHtmlEdit edit(d.data);
    // In the value form, a size of 0 and an invalid colour mean "not given".
    edit.ApplyFont(QStringLiteral("Arial"), 0, QColor());
    EXPECT_EQ(edit.AppliedFormat().property(QTextFormat::FontPixelSize).toInt(), 12);
    EXPECT_EQ(edit.AppliedFormat().foreground().color(), QColor(10, 20, 30));
    edit.ApplyFont(QStringLiteral("Arial"), 20, QColor(1, 2, 3));
    EXPECT_EQ(edit.AppliedFormat().property(QTextFormat::FontPixelSize).toInt(), 20);
    EXPECT_EQ(edit.AppliedFormat().foreground().color(), QColor(1, 2, 3));
}

TEST(RgbText, TextAndColourBothWays)
{
    EXPECT_EQ(COM_CONTROL::RgbText(QColor(1, 2, 3)), QStringLiteral("RGB(1,2,3)"));
    EXPECT_EQ(COM_CONTROL::RgbText(QColor(255, 255, 255)), QStringLiteral("RGB(255,255,255)"));
    struct SCase
    {
        const char* text;
        QColor colour;
    };
    // Parsing ignores case and spaces, clamps each part to 0 to 255 (300 becomes 255, -4 becomes
    // 0) and treats missing parts as 0. Text that cannot be read gives an invalid colour.
    const SCase cases[] = {
        {"RGB(255,0,0)", QColor(255, 0, 0)},
        {"rgb( 1 , 2 , 3 )", QColor(1, 2, 3)},
        {"RGB(300,-4,7)", QColor(255, 0, 7)},
        {"RGB(5)", QColor(5, 0, 0)},
        {"", QColor()},
        {"black", QColor()},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(COM_CONTROL::ColorFromRgbText(QString::fromLatin1(c.text)), c.colour);
    }
}

// ---- read-only view ----

TEST(HtmlView, OthersTextIsShownAsTextNeverAsMarkup)
{
    COHtmlView view;
    // The LF in the text becomes a line break in the view, not a markup break.
    view.AddParagraph(kHostile + QStringLiteral("\nsecond line"));
    const QString shown = view.toPlainText();
    EXPECT_TRUE(shown.contains(kHostile)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\nsecond line")));
    const SMarkup markup = MarkupOf(view.document());
    EXPECT_TRUE(markup.anchors.isEmpty());
    EXPECT_EQ(markup.images, 0);
}

// Append with false adds the HTML unstamped. AddParagraph adds a stamped entry: a space, a dash,
// the text, two spaces and the time in brackets. The entry has a left margin of 15, the dash and
// stamp are grey 150 and the stamp is 11 pixels. Both calls emit entryAppended.
TEST(HtmlView, StampedEntriesShowDashTextAndTimeInTheSmallGrey)
{
    COHtmlView view;
    QSignalSpy appended(&view, &COHtmlView::entryAppended);
    view.Append(QStringLiteral("<p>plain\bentry</p>"), false);
    view.AddParagraph(QStringLiteral("hello"));
    EXPECT_EQ(appended.size(), 2);

    const QStringList lines = view.toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    // The backspace character inside the HTML is dropped from the shown text.
    EXPECT_EQ(lines[0], QStringLiteral("plainentry"));
    static const QRegularExpression stamped(QStringLiteral("^ - hello  \\[\\d\\d:\\d\\d:\\d\\d\\]$"));
    EXPECT_TRUE(stamped.match(lines[1]).hasMatch()) << lines[1].toStdString();

    const QTextBlock entry = view.document()->lastBlock();
    EXPECT_EQ(entry.blockFormat().leftMargin(), 15);
    const QColor grey(150, 150, 150);
    const auto formatOf = [&](const QString& part) {
        QTextCursor at(view.document());
        // The plus one reads the first character of the part, as in FormatAt.
        at.setPosition(entry.position() + int(entry.text().indexOf(part)) + 1);
        return at.charFormat();
    };
    EXPECT_EQ(formatOf(QStringLiteral("-")).foreground().color(), grey);
    EXPECT_EQ(formatOf(QStringLiteral("[")).foreground().color(), grey);
    EXPECT_EQ(formatOf(QStringLiteral("[")).property(QTextFormat::FontPixelSize).toInt(), 11);
    EXPECT_NE(formatOf(QStringLiteral("hello")).foreground().color(), grey);

    // Each field is padded to two digits.
    EXPECT_EQ(COHtmlView::StampText(QTime(7, 5, 9)), QStringLiteral("[07:05:09]"));
}

// Thirty lines cannot fit in 80 pixels, so the maximum is above 0. The wait covers layout
// finishing after the appends.
TEST(HtmlView, NewParagraphsScrollThePageToItsEnd)
{
    COHtmlView view;
    view.resize(200, 80);
    view.show();
    for (int i = 0; i < 30; ++i)
        view.AddParagraph(QStringLiteral("line %1").arg(i));
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_TRUE(WaitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000))
        << bar->value() << " of " << bar->maximum();
}

TEST(HtmlView, OnlyWebLinksAreReportedAndNothingIsFetched)
{
    struct SCase
    {
        const char* href;
        const char* reported; // empty: nothing
    };
    const SCase cases[] = {
        {"http://x.example/a?b=1", "http://x.example/a?b=1"},
        {"https://x.example/", "https://x.example/"},
        {"www.x.example/p", "http://www.x.example/p"},
        {"javascript:alert(1)", ""},
        {"JavaScript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"mailto:a@x.example", ""},
        {"data:text/html,<script>alert(1)</script>", ""},
        {"orbelintalk://chat", ""},
        {"/relative/path", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.href);
        COHtmlView view;
        view.resize(300, 100);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QSignalSpy links(&view, &COHtmlView::linkActivated);
        view.LoadDocument(
            QStringLiteral("<p><a href=\"%1\">open me</a></p>").arg(QString::fromLatin1(c.href)));
        QTextCursor cursor(view.document());
        // Position 3 lies inside "open me", so the centre of its cursor rectangle is on the link.
        cursor.setPosition(3);
        const QPoint at = view.cursorRect(cursor).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        // A non-empty expected string means a report is due.
        if (*c.reported) {
            ASSERT_EQ(links.size(), 1);
            EXPECT_EQ(links.front().at(0).toUrl(), QUrl(QString::fromLatin1(c.reported)));
        } else {
            EXPECT_TRUE(links.isEmpty());
        }
        EXPECT_EQ(view.source(), QUrl()); // the view itself went nowhere
    }

    // An image of a page names a file that exists; the page shows no content of it.
    COHtmlView view;
    // A file that exists, so an empty resource below comes from the view refusing to load it, not
    // from a missing file.
    const QUrl picture = QUrl::fromLocalFile(QStringLiteral(ORB_DATA_DIR "/image/login_view/rogo.png"));
    ASSERT_TRUE(QFile::exists(picture.toLocalFile()));
    view.LoadDocument(
        QStringLiteral("<p><img src=\"%1\"><img src=\"data:image/png;base64,iVBORw0KGgo=\"></p>")
            .arg(picture.toString()));
    view.show();
    // grab forces a layout and paint, which is when images would be requested.
    view.grab();
    EXPECT_FALSE(view.document()->resource(QTextDocument::ImageResource, picture).isValid());
}

// Tab selects the link, but neither Return nor keypad Enter activates it.
TEST(HtmlView, EnterOnAFocusedLinkOpensNothing)
{
    COHtmlView view;
    view.LoadDocument(QStringLiteral("<p><a href=\"http://x.example/\">one</a></p>"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy links(&view, &COHtmlView::linkActivated);
    QTest::keyClick(&view, Qt::Key_Tab); // keyboard focus to the link
    ASSERT_TRUE(view.textCursor().hasSelection());
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(links.isEmpty());
}

// InnerHtml returns the body's content without the body tag, keeps the text escaped, and loads
// back through SetInnerHtml to the same text.
TEST(HtmlView, InnerHtmlRoundTripsTheBody)
{
    COHtmlView view;
    view.AddParagraph(QStringLiteral("quoted <text>"));
    const QString inner = view.InnerHtml();
    EXPECT_FALSE(inner.contains(QLatin1String("<body"), Qt::CaseInsensitive));
    EXPECT_TRUE(inner.contains(QLatin1String("quoted &lt;text&gt;")));
    COHtmlView other;
    other.SetInnerHtml(inner);
    EXPECT_EQ(other.toPlainText(), view.toPlainText());
}

// ---- whole-message popup ----

struct SPopup
{
    QPoint mouse{300, 200};
    CPopMessageView popup;
    SPopup()
    {
        popup.SetTimings({1, 1});
        // The popup reads the pointer through this source, so assigning mouse moves it for the
        // popup.
        popup.SetCursorSource([this] { return mouse; });
    }
};

TEST(PopMessageView, ShowsTheWholeMessageAsText)
{
    struct SCase
    {
        const char* name;
        QString text;
        QString shown;
    };
    // 590 x's plus the 10 characters of the bold tag pair make 600.
    const QString long600 = QString(590, u'x') + QStringLiteral("<b>end</b>");
    // Text is shown literally. CR LF and LF both become one line break. Length and Korean text are
    // kept.
    const SCase cases[] = {
        {"hostile markup", kHostile, kHostile},
        {"escaped text stays as typed", QStringLiteral("a &lt; b &amp;amp; c"),
         QStringLiteral("a &lt; b &amp;amp; c")},
        {"line breaks", QStringLiteral("one\ntwo\r\nthree"), QStringLiteral("one\ntwo\nthree")},
        {"600 characters", long600, long600},
        {"Korean", QString::fromUtf16(u"\uC548\uB155"), QString::fromUtf16(u"\uC548\uB155")},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SPopup p;
        p.popup.Show(c.text);
        EXPECT_EQ(p.popup.View()->toPlainText(), c.shown);
        const SMarkup markup = MarkupOf(p.popup.View()->document());
        EXPECT_TRUE(markup.anchors.isEmpty());
        EXPECT_EQ(markup.images, 0);
    }
}

TEST(PopMessageView, AppearsBesideTheMouseAndGoesWhenTheMouseLeaves)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct SCase
    {
        QPoint mouse;
        int height;
    };
    // Height is 500, or the room below the mouse less 50 if that is smaller. Near the bottom, 60
    // is the floor.
    const SCase cases[] = {
        {{300, 100}, std::min(500, screen.bottom() + 1 - 100 - 50)},
        {{300, 200}, std::min(500, screen.bottom() + 1 - 200 - 50)},
        {{300, screen.bottom() - 5}, 60}, // never less than 60 high, even at the bottom
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouse.x() << "," << c.mouse.y());
        SPopup p;
        p.mouse = c.mouse;
        p.popup.Show(QStringLiteral("a long message"));
        EXPECT_FALSE(p.popup.isVisible()); // not before the delay
        ASSERT_TRUE(WaitUntil([&] { return p.popup.isVisible(); }, 5000));
        // The top left sits 10 pixels left of and 30 above the mouse.
        EXPECT_EQ(p.popup.pos(), c.mouse - QPoint(10, 30));
        EXPECT_EQ(p.popup.height(), c.height);
        EXPECT_EQ(p.popup.width(), 600);
        EXPECT_TRUE(p.popup.testAttribute(Qt::WA_ShowWithoutActivating));

        // Moving over the popup keeps it; leaving it hides it.
        p.mouse = p.popup.frameGeometry().center();
        p.popup.CheckMouse();
        EXPECT_TRUE(p.popup.isVisible());
        p.mouse = p.popup.frameGeometry().bottomRight() + QPoint(40, 40);
        EXPECT_TRUE(WaitUntil([&] { return !p.popup.isVisible(); }, 5000));
    }
}

TEST(PopMessageView, StaysWhileTheMouseHasNotMovedEvenOutsideIt)
{
    // The popup compares the pointer with the point recorded at Show, not with its own geometry.
    SPopup p;
    p.popup.Show(QStringLiteral("text"));
    ASSERT_TRUE(WaitUntil([&] { return p.popup.isVisible(); }, 5000));
    // The recorded point is inside the popup; a popup moved away from it by the window
    // manager must still wait for the mouse to move.
    p.popup.move(p.mouse + QPoint(50, 50));
    p.popup.CheckMouse();
    EXPECT_TRUE(p.popup.isVisible());
    // One pixel of movement is enough, now that the pointer is outside.
    p.mouse += QPoint(1, 0);
    EXPECT_TRUE(WaitUntil([&] { return !p.popup.isVisible(); }, 5000));
}

// ---- font dialog ----

TEST(DlgFont, FaceNamesSkipVerticalFacesAndSortWithoutCase)
{
    // Any name containing @ is dropped, not only one starting with it. Duplicates go, and the sort
    // ignores case, so gulim comes after Batang.
    EXPECT_EQ(CDlgFont::FaceNames({QStringLiteral("gulim"), QStringLiteral("@Gulim"), QStringLiteral("Arial"),
                                   QStringLiteral("Batang"), QStringLiteral("Arial"), QStringLiteral("a@b")}),
              (QStringList{QStringLiteral("Arial"), QStringLiteral("Batang"), QStringLiteral("gulim")}));
}

TEST(DlgFont, StartsAtTheCurrentFontAndReturnsTheChoice)
{
    SData d;
    const QStringList faces{QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"), QStringLiteral("Gulim"),
                            QStringLiteral("GulimChe")};
    // The face list is passed in, so the test does not depend on the fonts installed. gul selects
    // the first face that starts with it, Gulim before GulimChe.
    CDlgFont dialog(d.data, QStringLiteral("gul"), 9, QColor(0, 0, 128), nullptr, faces);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Font"));

    // The lists: sizes and colours in their order, colours named from the language.
    QStringList sizes, colours;
    // Reads the size and colour rows in their list order.
    for (int i = 0; i < dialog.SizeList()->count(); ++i)
        sizes += dialog.SizeList()->item(i)->text();
    for (int i = 0; i < dialog.ColorList()->count(); ++i)
        colours += dialog.ColorList()->item(i)->text();
    EXPECT_EQ(sizes.join(u','), QStringLiteral("8,9,10,11,12,14,16,18,20,22,24,26,28"));
    EXPECT_EQ(colours.join(u','), QStringLiteral("Black,Maroon,Green,Olive,Navy,Purple,Teal,Gray,Silver,Red,"
                                                 "Lime,Yellow,Blue,Magenta,Aqua"));
    // Row 1, Maroon, is 127,0,0 rather than 128.
    EXPECT_EQ(dialog.ColorList()->Color(1), QColor(127, 0, 0));

    // The current font is selected: first face starting with it, the size, the colour.
    ASSERT_NE(dialog.FaceList()->currentItem(), nullptr);
    EXPECT_EQ(dialog.FaceList()->currentItem()->text(), QStringLiteral("Gulim"));
    ASSERT_NE(dialog.SizeList()->currentItem(), nullptr);
    EXPECT_EQ(dialog.SizeList()->currentItem()->text(), QStringLiteral("9"));
    // Navy, 0,0,128, is row 4.
    EXPECT_EQ(dialog.ColorList()->currentRow(), 4);

    dialog.show();
    // Picks row 1 (DejaVu Sans), size row 5 (14) and colour row 9 (Red).
    dialog.FaceList()->setCurrentRow(1);
    dialog.SizeList()->setCurrentRow(5);
    dialog.ColorList()->setCurrentRow(9);
    // The preview shows the sample in the chosen colour.
    const QImage preview = dialog.Preview()->grab().toImage();
    bool red = false;
    for (int y = 0; y < preview.height() && !red; ++y)
        for (int x = 0; x < preview.width() && !red; ++x) {
            const QColor pixel = preview.pixelColor(x, y);
            red = pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
        }
    EXPECT_TRUE(red);

    QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Face(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(dialog.Size(), 14);
    EXPECT_EQ(dialog.Color(), QColor(255, 0, 0));
    EXPECT_EQ(COM_CONTROL::RgbText(dialog.Color()), QStringLiteral("RGB(255,0,0)"));
}

// A face, size and colour that none of the lists holds leave every list unselected, while the
// dialog keeps the values it was given.
TEST(DlgFont, AFontNotOfferedKeepsWhatTheListsCannotShow)
{
    SData d;
    CDlgFont dialog(d.data, QStringLiteral("Unknown"), 13, QColor(1, 2, 3), nullptr,
                    {QStringLiteral("Arial"), QStringLiteral("Batang")});
    EXPECT_TRUE(dialog.FaceList()->selectedItems().isEmpty());
    EXPECT_TRUE(dialog.SizeList()->selectedItems().isEmpty());
    EXPECT_EQ(dialog.ColorList()->currentRow(), -1);

    // Choosing a face reads the face; the size list has no selection, so reading stops.
    dialog.show();
    dialog.FaceList()->setCurrentRow(1);
    dialog.ColorList()->setCurrentRow(0);
    EXPECT_EQ(dialog.Face(), QStringLiteral("Batang"));
    EXPECT_EQ(dialog.Size(), 13);
    // So Color keeps 1,2,3 even though Black is the current colour row.
    EXPECT_EQ(dialog.Color(), QColor(1, 2, 3));

    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Rows are 20 pixels high. Sampled 10 pixels down, x 1 shows the row background (white, or blue
// when selected) and x 10 the swatch.
TEST(ColorListBox, RowsShowSwatchNameAndTheSelection)
{
    CColorListBox list;
    list.resize(160, 120);
    list.AddColor(QStringLiteral("Red"), QColor(255, 0, 0));
    list.AddColor(QStringLiteral("Lime"), QColor(0, 255, 0));
    list.show();
    list.setCurrentRow(1);
    const QImage image = list.viewport()->grab().toImage();
    const QRect first = list.visualItemRect(list.item(0));
    const QRect second = list.visualItemRect(list.item(1));
    EXPECT_EQ(first.height(), 20);
    const auto pixel = [&](const QRect& row, int x) {
        // The OR sets alpha to full, so only the colour channels are compared.
        return image.pixel(row.left() + x, row.top() + 10) | 0xFF000000;
    };
    EXPECT_EQ(pixel(first, 1), 0xFFFFFFFFu);  // white around an unselected row
    EXPECT_EQ(pixel(second, 1), 0xFF3399FFu); // blue behind the selected one
    EXPECT_EQ(pixel(first, 10), 0xFFFF0000u); // the swatches
    EXPECT_EQ(pixel(second, 10), 0xFF00FF00u);
    // FindColor needs an exact match; one unit off gives -1.
    EXPECT_EQ(list.FindColor(QColor(0, 255, 0)), 1);
    EXPECT_EQ(list.FindColor(QColor(0, 254, 0)), -1);
    EXPECT_EQ(list.SelectedColor(), QColor(0, 255, 0));
}
