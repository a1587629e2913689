// The memo writing window offscreen, without a server: recipient chips removed by the
// mouse and by the keyboard, colleagues and files dropped on the window, the upload key
// round trip, sending, and the sends it refuses.
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"
#include "ui/CDirectoryTreeModel.h"
#include "ui/CDlgMemoFile.h"
#include "ui/CDlgMessageBox.h"
#include "ui/CDlgWisperWrite.h"
#include "ui/CImageButton.h"
#include "ui/COHtmlEdit.h"
#include "ui/CUserHair.h"

#include "support/CReceiver.h"
#include "support/DragDrop.h"
#include "support/EventWait.h"
#include "support/QtPrinters.h"
#include "support/QuietMessageLog.h"
#include "support/TestDirs.h"
#include "support/TestHttpServer.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

using DLG_UI::CDlgWisperWrite;
using DLG_UI::CUserHair;

namespace {

// Sales (D1) with Ann and Bo, its sub-department East (D1a) with Cy; Ed elsewhere.
constexpr const char* kCompany = "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/>"
                                 "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"T\"/>"
                                 "<DIR NAME=\"East\" KEY=\"D1a\" PKEY=\"D1\"/>"
                                 "<DIR NAME=\"Other\" KEY=\"D2\" PKEY=\"T\"/>"
                                 "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\"/>"
                                 "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\"/>"
                                 "<ITEM NAME=\"Cy\" KEY=\"U3\" PKEY=\"D1a\"/>"
                                 "<ITEM NAME=\"Ed\" KEY=\"U5\" PKEY=\"D2\"/>";

// Fixture that each test case builds fresh: a directory loaded from kCompany, an XML worker bound
// to it, and one write window whose send callback records each request in sent, or returns -2 and
// records nothing while online is false.
struct SWrite
{
    // Scratch directory the file tests write into; Write returns the full path of the file it
    // creates, and those paths reappear verbatim in the upload key requests.
    TestDir dir;
    CMainData data;
    // Declared after data because members initialize in declaration order and the worker is built
    // from &data.
    COM_TXT::CXmlWork work{&data};
    // Every request the window handed to the send callback while online, in order; tests compare
    // it with exact XML strings, so one extra request fails them.
    QStringList sent;
    // Clearing it makes the callback fail with -2, which the window treats as a broken connection
    // rather than a refused login.
    bool online = true;
    // QPointer so that Gone() can see the window has deleted itself after a send or a close, and
    // so the destructor deletes nothing twice, since deleting null does nothing.
    QPointer<CDlgWisperWrite> window;

    SWrite()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        // English strings are loaded because later checks compare labels and message texts such as
        // "Send" and the attachment limit message word for word.
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        // U0 is the sender key every expected memo carries in SENDUSERKEY.
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        // Names are compared as plain text ("Ann", "Bo"), so the view setting must not add
        // anything to them.
        data.m_setting.m_nTreeItemView = 1; // chips show the plain name
        // Feeds the user list through the receiver as if the server had sent it, so FindUser later
        // resolves U1 to U5 and the department keys the drop test uses.
        CReceiver(data).Job(
            QStringLiteral(
                "<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">%1</USERLIST></USER></XML>")
                .arg(QLatin1String(kCompany)));
        // A non-negative return (the request length) means the request went; a negative one is the
        // failure the refusal tests rely on.
        window = new CDlgWisperWrite(data, work, [this](const QString& request) {
            if (!online)
                return -2;
            sent << request;
            return int(request.size());
        });
    }
    ~SWrite()
    {
        // Delete first, then dispatch deferred deletes so anything the window or its message boxes
        // queued with deleteLater runs while data still exists.
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Show()
    {
        window->show();
        // ASSERT inside a void helper only returns from Show; the calling test carries on after a
        // failure here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    }
    // Passes on whatever FindUser returns, so a key missing from kCompany yields null.
    TreeCtrlItem* User(const char* key) { return data.m_directory.FindUser(QString::fromLatin1(key)); }
    void Add(std::initializer_list<const char*> keys)
    {
        // One AddNodes call per key, so the chips and the draft follow the order of the list.
        for (const char* key : keys)
            window->AddNodes({User(key)});
    }
    CUserHair* Hair() { return window->RecipientChips(); }
    // The message box the window has open with this language key, or null.
    DLG_UI::CDlgMessageBox* Box(const char* key)
    {
        // The window may already have deleted itself, in which case there is no box to find.
        if (!window)
            return nullptr;
        // Boxes are found as children of the window by the object name "message:" plus the
        // language key of their text.
        auto* box =
            window->findChild<DLG_UI::CDlgMessageBox*>(QStringLiteral("message:") + QString::fromLatin1(key));
        // A box that exists but is hidden or closed counts as absent, so Box returns null again
        // after box->close().
        return box && box->isVisible() ? box : nullptr;
    }
    // The window is closed and gone.
    bool Gone()
    {
        // Closing a window only schedules its deletion; until deferred-delete events are
        // dispatched the QPointer stays non-null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }
    QString WebKeyRequest(const QString& path) const
    {
        // The exact upload key request for one file: the window number in PARAMETER and the local
        // path in PARAMETER2. Tests compare it with ==, so line breaks and attribute order must
        // match byte for byte.
        return QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<USER>\r\n<WEBAUTOLOGIN KIND=\"23\" "
                              "PARAMETER=\"%1\" PARAMETER2=\"%2\"/></USER></XML>")
            .arg(window->MemoWindowId())
            .arg(path);
    }
};

// A memo to Bo and Cy (chosen in that order) with this body.
QString MemoTo23(const QString& body)
{
    // Keys in USERKEY come in reverse order of choosing, each followed by a comma: Bo (U2) then Cy
    // (U3) gives "U3,U2,". The body is the editor's plain text with its markup removed.
    return QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n"
                          "<MEMOSENDDATA USERKEY=\"U3,U2,\" SENDUSERKEY=\"U0\">%1</MEMOSENDDATA>\r\n"
                          "</ALARM></XML>")
        .arg(body);
}

// Each row builds a fresh window with three chips and clicks the middle one, Bo, at a set distance
// from its right edge; only the rightmost 15 pixel columns remove it.
TEST(MemoWriteChips, ClickInTheLastFifteenPixelsRemoves)
{
    struct SRow
    {
        const char* name;
        int fromRight; // pixels left of the chip's right edge; 0 is the last pixel column
        bool removes;
    };
    const SRow rows[] = {
        {"last pixel", 0, true},
        {"fifteenth pixel from the right", 14, true},
        {"sixteenth pixel from the right", 15, false},
        {"on the name", 1000, false},
    };
    for (const SRow& row : rows) {
        // A new fixture per row, so every click starts from the same three chips.
        SWrite w;
        w.Show();
        w.Add({"U1", "U2", "U3"});
        ASSERT_EQ(w.Hair()->Names(), (QStringList{"Ann", "Bo", "Cy"})) << row.name;
        QWidget* chip = w.Hair()->Chip(1);
        // x is width - 1 - fromRight: for a chip 60 pixels wide, fromRight 14 gives 45, the
        // fifteenth column from the right. The floor of 2 turns the "on the name" row into a click
        // near the left edge instead of a negative x.
        const int x = std::max(2, chip->width() - 1 - row.fromRight);
        // Half the height keeps the click inside the chip vertically.
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(x, chip->height() / 2));
        EXPECT_EQ(w.Hair()->Names(),
                  (row.removes ? QStringList{"Ann", "Cy"} : QStringList{"Ann", "Bo", "Cy"}))
            << row.name;
        // The draft's recipient keys must shrink in step with the chips.
        EXPECT_EQ(w.window->Draft().RecipientKeys(),
                  (row.removes ? QStringList{"U1", "U3"} : QStringList{"U1", "U2", "U3"}))
            << row.name;
    }
}

// Twelve colleagues who are not in kCompany overflow the 70-pixel chip area, so the layout wraps
// and the scroll buttons must appear.
TEST(MemoWriteChips, LaidOutWithGapsWrappedBeforeTheButtonsAndScrolledByLines)
{
    SWrite w;
    w.Show();
    for (int i = 0; i < 12; ++i) {
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("Colleague %1").arg(i));
        // KEY and isUser are set by hand because these X keys exist in no directory.
        node->KEY = QStringLiteral("X%1").arg(i);
        node->isUser = 1;
        w.window->AddRecipient(node->NAME, *node);
    }
    CUserHair* hair = w.Hair();
    ASSERT_EQ(hair->Count(), 12);
    ASSERT_EQ(hair->height(), 70);
    // Chips must end 21 pixels short of the right edge, which leaves the column where the up and
    // down buttons sit at width - 17.
    const int room = hair->width() - 21;
    for (int i = 0; i < hair->Count(); ++i) {
        const QRect chip = hair->ChipRect(i);
        EXPECT_LE(chip.x() + chip.width(), room) << i;
        if (i == 0)
            continue;
        const QRect before = hair->ChipRect(i - 1);
        if (chip.y() == before.y()) {
            // Chips on the same line are 4 pixels apart.
            EXPECT_EQ(chip.x(), before.x() + before.width() + 4) << i;
        } else {
            // It starts a line only because it did not fit after the one before.
            EXPECT_EQ(chip.x(), 0) << i;
            // Lines are 4 pixels apart too. A chip wraps only if the gap and its width would cross
            // room: with the previous chip ending at 300, a 40-wide chip and room 330, 300 + 4 +
            // 40 = 344 > 330.
            EXPECT_EQ(chip.y(), before.y() + before.height() + 4) << i;
            EXPECT_GT(before.x() + before.width() + 4 + chip.width(), room) << i;
        }
    }
    // More lines than fit: the buttons show and move a line at a time.
    ASSERT_GT(hair->LineCount(), hair->VisibleLines());
    EXPECT_TRUE(hair->UpButton()->isVisible());
    EXPECT_TRUE(hair->DownButton()->isVisible());
    EXPECT_EQ(hair->UpButton()->x(), hair->width() - 17);
    EXPECT_EQ(hair->UpButton()->y(), 0);
    // The down button is bottom-aligned: its y is height - 20, which is 50 in this 70-pixel area.
    EXPECT_EQ(hair->DownButton()->y(), hair->height() - 20);
    EXPECT_FALSE(hair->UpButton()->isEnabled());
    const int firstY = hair->ChipRect(0).y();
    QTest::mouseClick(hair->DownButton(), Qt::LeftButton);
    EXPECT_EQ(hair->FirstLine(), 1);
    // One line of scrolling moves every chip up by one chip height plus the 4-pixel gap.
    EXPECT_EQ(hair->ChipRect(0).y(), firstY - hair->ChipRect(0).height() - 4);
    EXPECT_TRUE(hair->UpButton()->isEnabled());
    QTest::mouseClick(hair->UpButton(), Qt::LeftButton);
    EXPECT_EQ(hair->FirstLine(), 0);
    // Focus on a chip out of view brings its line in.
    hair->Chip(11)->setFocus();
    const QRect last = hair->ChipRect(11);
    EXPECT_GE(last.y(), 0);
    EXPECT_LE(last.y() + last.height(), hair->height());
}

TEST(MemoWriteChips, KeyboardReachesAndRemovesChips)
{
    SWrite w;
    w.Show();
    w.Add({"U1", "U2", "U3"});
    CUserHair* hair = w.Hair();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(hair->Chip(i)->focusPolicy() & Qt::TabFocus) << i;
    EXPECT_EQ(w.window->focusWidget(), w.window->Editor()); // where the window opens
    // Tab goes from the last chip on to the body.
    QWidget* next = hair->Chip(2)->nextInFocusChain();
    // Skips widgets that Tab would pass over, to find the next real Tab stop after the last chip.
    while (next && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, w.window->Editor());

    // Key clicks reach the focused widget and hasFocus reports true only while the window is
    // active.
    QApplication::setActiveWindow(w.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.data()));
    hair->Chip(1)->setFocus();
    // Delete on a focused chip removes that chip.
    QTest::keyClick(hair->Chip(1), Qt::Key_Delete);
    EXPECT_EQ(hair->Names(), (QStringList{"Ann", "Cy"}));
    // The focus stays in the row, on the chip that took the place.
    ASSERT_TRUE(hair->Chip(1)->hasFocus());
    // Backspace removes as well; Chip(1) is now Cy, so only Ann remains.
    QTest::keyClick(hair->Chip(1), Qt::Key_Backspace);
    EXPECT_EQ(hair->Names(), QStringList{"Ann"});
    ASSERT_TRUE(hair->Chip(0)->hasFocus());
    QTest::keyClick(hair->Chip(0), Qt::Key_Delete);
    EXPECT_EQ(hair->Count(), 0);
    EXPECT_TRUE(w.window->Draft().Recipients().isEmpty());
    // Removing recipients never sends anything.
    EXPECT_TRUE(w.sent.isEmpty());
}

TEST(MemoWriteDrops, ColleaguesFromTheTreeEachOnce)
{
    SWrite w;
    w.Show();
    w.Add({"U2"});
    QMimeData mime;
    // What a tree view's drag carries, and a department key besides.
    mime.setData(QString::fromLatin1(DLG_UI::CDirectoryTreeModel::kColleagueMimeType),
                 QByteArray("U1\nU2\nNOBODY\nD1"));
    // Dropped onto the editor's viewport, the widget that receives a real drop over the body.
    EXPECT_TRUE(Drop(w.window->Editor()->viewport(), &mime, QPoint(20, 20)));
    // U2 keeps its first place, U1 joins, NOBODY adds nothing, and D1 brings in Ann, Bo and Cy of
    // its sub-department East; only Cy is new, so the order is U2, U1, U3.
    EXPECT_EQ(w.window->Draft().RecipientKeys(), (QStringList{"U2", "U1", "U3"}));
    EXPECT_EQ(w.Hair()->Names(), (QStringList{"Bo", "Ann", "Cy"}));
    EXPECT_TRUE(w.sent.isEmpty());
}

TEST(MemoWriteDrops, FilesAskForKeysAndJoinWhenTheKeyComes)
{
    SWrite w;
    w.Show();
    const QString a = w.dir.Write(QStringLiteral("a.txt"), "abc");
    const QString b = w.dir.Write(QStringLiteral("b.txt"), "hello");
    // At 261 characters this path is longer than the window accepts, so no key is asked for it.
    const QString tooLong = QStringLiteral("/tmp/") + QString(256, u'x'); // 261 characters
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.com/c.txt")),
                  QUrl::fromLocalFile(tooLong), QUrl::fromLocalFile(b)});
    EXPECT_TRUE(Drop(w.window, &mime, QPoint(30, 300)));
    // Only usable local files ask for keys, in drop order; the https URL and the over-long path
    // send nothing.
    EXPECT_EQ(w.sent, (QStringList{w.WebKeyRequest(a), w.WebKeyRequest(b)}));
    EXPECT_EQ(w.window->AttachmentList()->count(), 0); // nothing before the server answers

    const QString id = QString::number(w.window->MemoWindowId());
    // Route passes the server's answer, token TA for file a, to the window with this number; it
    // returns true because such a window exists.
    EXPECT_TRUE(w.data.m_memoWindows.Route(23, QStringLiteral("TA"), id, a));
    // An answer for a file this window never chose is ignored.
    EXPECT_TRUE(w.data.m_memoWindows.Route(23, QStringLiteral("TX"), id, w.dir.Path(QStringLiteral("x"))));
    EXPECT_TRUE(w.data.m_memoWindows.Route(23, QStringLiteral("TB"), id, b));
    QListWidget* list = w.window->AttachmentList();
    ASSERT_EQ(list->count(), 2);
    // Each row shows the file name and its size in bytes in parentheses: "abc" is 3 bytes, "hello"
    // is 5.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("a.txt(3)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("b.txt(5)"));
    EXPECT_FALSE(list->item(0)->icon().isNull());
    // The token from the answer is stored with its file; TX added no row, so index 1 is b.
    EXPECT_EQ(w.window->Draft().Attachments()[1].token, QStringLiteral("TB"));

    // Delete removes the selected rows.
    list->item(0)->setSelected(true);
    // Delete acts on the selected rows of the list.
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("b.txt(5)"));
}

TEST(MemoWriteDrops, SixthAttachmentIsRefusedWithItsMessage)
{
    SWrite w;
    w.Show();
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << w.dir.Write(QStringLiteral("f%1.txt").arg(i), "x");
    // All six files may ask for keys at once; the limit of five applies when the keys come back.
    ASSERT_TRUE(w.window->RequestAttachments(paths));
    const QString id = QString::number(w.window->MemoWindowId());
    for (int i = 0; i < 5; ++i)
        w.data.m_memoWindows.Route(23, QStringLiteral("T%1").arg(i), id, paths[i]);
    // Five attachments are allowed, so no message appears yet.
    EXPECT_EQ(w.Box("MEMO_FILECOUNT"), nullptr);
    w.data.m_memoWindows.Route(23, QStringLiteral("T5"), id, paths[5]);
    // The sixth key is dropped and the list stays at five.
    EXPECT_EQ(w.window->AttachmentList()->count(), 5);
    ASSERT_NE(w.Box("MEMO_FILECOUNT"), nullptr);
    EXPECT_EQ(w.Box("MEMO_FILECOUNT")->Text(), QStringLiteral("You can attach up to 5 files."));
}

TEST(MemoWriteSend, NoAttachmentsSendsOneMemoAndCloses)
{
    struct SRow
    {
        const char* name;
        const char* html;
        bool byKey; // Ctrl+S instead of the button
        // The body sent is the plain text: tags and the link target are dropped, so the &amp; in
        // the href never reaches the memo.
        QString body;
    };
    const SRow rows[] = {
        {"plain text, the button", "<p>See you</p>", false, QStringLiteral("See you")},
        {"bold and a link, Ctrl+S",
         "<p>Read <b>this</b> at <a href=\"https://intra.example/doc?a=1&amp;b=2\">the page</a></p>", true,
         QStringLiteral("Read this at the page")},
    };
    for (const SRow& row : rows) {
        SWrite w;
        w.Show();
        // The spy is set up before sending because a successful send closes and deletes the
        // window.
        QSignalSpy memoSent(w.window.data(), &CDlgWisperWrite::memoSent);
        w.Add({"U2", "U3"});
        w.window->Editor()->insertHtml(QString::fromLatin1(row.html));
        if (row.byKey) {
            QApplication::setActiveWindow(w.window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.data())) << row.name;
            w.window->Editor()->setFocus();
            // Ctrl+S reaches the window's shortcut only with the window active and the editor
            // focused.
            QTest::keyClick(w.window->Editor(), Qt::Key_S, Qt::ControlModifier);
        } else {
            QTest::mouseClick(w.window->SendButton(), Qt::LeftButton);
        }
        // Exactly one request, the memo itself; without attachments no upload key is asked for.
        EXPECT_EQ(w.sent, QStringList{MemoTo23(row.body)}) << row.name;
        EXPECT_EQ(memoSent.count(), 1) << row.name;
        EXPECT_TRUE(w.Gone()) << row.name;
        // The closed window is also removed from the registry of memo windows.
        EXPECT_EQ(w.data.m_memoWindows.Count(IMemoWindow::EKind::Write), 0) << row.name;
    }
}

TEST(MemoWriteSend, RefusedSendsKeepEverything)
{
    // No recipient: nothing goes, the window says why and stays.
    {
        SWrite w;
        w.Show();
        w.window->Editor()->insertPlainText(QStringLiteral("draft"));
        QTest::mouseClick(w.window->SendButton(), Qt::LeftButton);
        EXPECT_TRUE(w.sent.isEmpty());
        // ASSERT because the lines below use the window, which must still exist.
        ASSERT_FALSE(w.Gone());
        ASSERT_NE(w.Box("MEMO_NORECEIVER"), nullptr);
        EXPECT_TRUE(w.window->isVisible());
        EXPECT_EQ(w.window->Editor()->PlainText(), QStringLiteral("draft"));
    }
    // Not signed in, told by the session or by the connection: the memo stays as it
    // was, and goes once the session is back.
    for (bool toldBySession : {true, false}) {
        SWrite w;
        w.Show();
        // With toldBySession the session check says signed out and the callback is never reached;
        // without it the session says signed in but the callback fails with -2. Both must end in
        // MEMO_NOTLOGIN.
        bool signedIn = !toldBySession;
        w.window->SetSignedIn([&signedIn] { return signedIn; });
        w.online = false;
        w.Add({"U2", "U3"});
        w.window->Editor()->insertPlainText(QStringLiteral("later"));
        // Send returns false when it refuses, and the window stays open.
        EXPECT_FALSE(w.window->Send());
        EXPECT_TRUE(w.sent.isEmpty());
        ASSERT_FALSE(w.Gone());
        DLG_UI::CDlgMessageBox* box = w.Box("MEMO_NOTLOGIN");
        ASSERT_NE(box, nullptr) << toldBySession;
        // After closing, Box("MEMO_NOTLOGIN") would return null again.
        box->close();
        EXPECT_EQ(w.window->Draft().RecipientKeys(), (QStringList{"U2", "U3"}));
        // Attaching needs the session as much.
        EXPECT_FALSE(w.window->RequestAttachments({w.dir.Write(QStringLiteral("a.txt"), "a")}));
        // A refused attachment is not counted as requested.
        EXPECT_EQ(w.window->Draft().RequestedCount(), 0);
        signedIn = true;
        w.online = true;
        // The same draft goes through once both the session and the connection are back, and the
        // window then closes.
        EXPECT_TRUE(w.window->Send());
        EXPECT_EQ(w.sent, QStringList{MemoTo23(QStringLiteral("later"))});
        EXPECT_TRUE(w.Gone());
    }
}

TEST(MemoWriteSend, AttachmentsThatDoNotUploadStopTheMemo)
{
    SWrite w;
    w.Show();
    w.Add({"U2"});
    // Nothing listens there: the files cannot go up.
    w.window->SetWebBase(QStringLiteral("http://127.0.0.1:1"));
    const QString a = w.dir.Write(QStringLiteral("a.txt"), "abc");
    const QString b = w.dir.Write(QStringLiteral("b.txt"), "de");
    ASSERT_TRUE(w.window->RequestAttachments({a, b}));
    const QString id = QString::number(w.window->MemoWindowId());
    w.data.m_memoWindows.Route(23, QStringLiteral("TA"), id, a);
    w.data.m_memoWindows.Route(23, QStringLiteral("TB"), id, b);
    ASSERT_EQ(w.window->AttachmentList()->count(), 2);
    // Clears the two key requests so that only what the send triggers is counted.
    w.sent.clear();
    w.window->Editor()->insertPlainText(QStringLiteral("files"));

    QTest::mouseClick(w.window->SendButton(), Qt::LeftButton);
    // Uploads run asynchronously; this waits up to 10 seconds for the failure message.
    ASSERT_TRUE(WaitUntil([&] { return w.Box("MEMO_UPLOADFAIL") != nullptr; }, 10000));
    // The user learns which files, and nothing else is lost.
    const QString text = w.Box("MEMO_UPLOADFAIL")->Text();
    EXPECT_TRUE(text.contains(QStringLiteral("a.txt"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("b.txt"))) << text.toStdString();
    // No memo went; each failed file asked for a fresh upload key for the next try.
    const QString renewA = QStringLiteral("PARAMETER=\"%1\" PARAMETER2=\"%2\"").arg(id, a);
    const QString renewB = QStringLiteral("PARAMETER=\"%1\" PARAMETER2=\"%2\"").arg(id, b);
    // Exactly two requests, both key renewals, and no memo.
    ASSERT_EQ(w.sent.size(), 2);
    EXPECT_TRUE(w.sent[0].contains(QStringLiteral("<WEBAUTOLOGIN KIND=\"23\"")) && w.sent[0].contains(renewA))
        << w.sent[0].toStdString();
    EXPECT_TRUE(w.sent[1].contains(renewB)) << w.sent[1].toStdString();
    // The renewed keys arrive; the window must accept them, stay open and be ready to send again.
    w.data.m_memoWindows.Route(23, QStringLiteral("TA2"), id, a);
    w.data.m_memoWindows.Route(23, QStringLiteral("TB2"), id, b);
    ASSERT_FALSE(w.Gone());
    EXPECT_FALSE(w.window->IsUploading());
    EXPECT_EQ(w.window->AttachmentList()->count(), 2);
    EXPECT_TRUE(w.window->SendButton()->isEnabled());
    EXPECT_EQ(w.window->Editor()->PlainText(), QStringLiteral("files"));
}

TEST(MemoWriteSend, CancelDuringTheSecondOfThreeUploadsSendsNoMemoAndKeepsTheWindow)
{
    TestHttpServer server;
    const QByteArray path = "/ngw/whisper/api/files";
    server.QueueResponse(path, {200, R"({"result":"success","id":"k1"})"});
    // The third field makes the server hold its reply, which keeps the second upload in flight
    // while Cancel is pressed.
    server.QueueResponse(path, {200, R"({"result":"success","id":"k2"})", true}); // never answered
    server.QueueResponse(path, {200, R"({"result":"success","id":"k3"})"});
    SWrite w;
    w.Show();
    w.Add({"U2"});
    w.window->SetWebBase(QStringLiteral("http://") + server.HostPort());
    const QString id = QString::number(w.window->MemoWindowId());
    QStringList paths;
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        paths << w.dir.Write(QString::fromLatin1(name), "abc");
    ASSERT_TRUE(w.window->RequestAttachments(paths));
    for (const QString& file : paths)
        w.data.m_memoWindows.Route(23, QStringLiteral("T"), id, file);
    ASSERT_EQ(w.window->AttachmentList()->count(), 3);
    w.sent.clear();

    // Ctrl+S starts the uploads, which go one file at a time.
    QTest::keyClick(w.window.data(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(w.window->IsUploading());
    DLG_UI::CDlgMemoFile* panel = w.window->UploadPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(w.window->SendButton()->isEnabled());
    // A second request on the server means the first upload finished and the second has begun.
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 2; }));
    // The panel counts the current file over the total, so "2/3" while two.txt is going up.
    ASSERT_TRUE(WaitUntil([&] { return panel->CountText() == QStringLiteral("2/3"); }));
    EXPECT_EQ(panel->NameText(), QStringLiteral("two.txt"));

    QTest::mouseClick(panel->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !w.window->IsUploading(); }));
    // Lets any late reply or queued send run before checking that nothing went out.
    DrainEvents();
    EXPECT_TRUE(w.sent.isEmpty()) << w.sent.join(u'\n').toStdString(); // no memo, nothing else
    // Uploads go one after another, so cancelling the second means the third never starts.
    EXPECT_EQ(server.Requests().size(), 2) << "the third file never went";
    ASSERT_FALSE(w.Gone());
    // The panel is gone after the cancel, while the list keeps all three files for another try.
    EXPECT_EQ(w.window->UploadPanel(), nullptr);
    EXPECT_EQ(w.window->AttachmentList()->count(), 3);
    EXPECT_TRUE(w.window->SendButton()->isEnabled());
}

TEST(MemoWriteWindow, ClosingSendsNothingAndForgetsTheWindow)
{
    struct SRow
    {
        const char* name;
        int how; // 0 Escape, 1 the cancel button, 2 logout
    };
    for (const SRow& row : {SRow{"Escape", 0}, SRow{"Cancel", 1}, SRow{"logout", 2}}) {
        SWrite w;
        w.Show();
        w.Add({"U2"});
        const QString id = QString::number(w.window->MemoWindowId());
        const QString path = w.dir.Write(QStringLiteral("a.txt"), "a");
        // A key request is pending, so a late answer would have a target if the window were still
        // alive.
        ASSERT_TRUE(w.window->RequestAttachments({path}));
        w.sent.clear();
        if (row.how == 0) {
            QApplication::setActiveWindow(w.window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.data())) << row.name;
            w.window->Editor()->setFocus();
            QTest::keyClick(w.window->Editor(), Qt::Key_Escape);
        } else if (row.how == 1) {
            QTest::mouseClick(w.window->CancelButton(), Qt::LeftButton);
        } else {
            // Closes every memo window at once, the way a logout does.
            w.data.m_memoWindows.CloseAll();
        }
        EXPECT_TRUE(w.Gone()) << row.name;
        EXPECT_TRUE(w.sent.isEmpty()) << row.name;
        // The key that comes late finds no window.
        EXPECT_FALSE(w.data.m_memoWindows.Route(23, QStringLiteral("T"), id, path)) << row.name;
    }
}

TEST(MemoWriteWindow, InitialHtmlComesAfterTheOpeningDelay)
{
    SWrite w;
    w.Show();
    // The markup is held back until the opening delay has passed.
    w.window->SetInitialHtml(QStringLiteral("<p>&gt; quoted line</p>"));
    DrainEvents();
    // Not before the delay is over (it is 500 ms here, nothing waits that long).
    EXPECT_EQ(w.window->Editor()->PlainText(), QString());
    // With the delay at zero the held markup arrives on a later turn of the event loop, which
    // WaitUntil keeps running.
    w.window->SetInitialHtmlDelay(0);
    ASSERT_TRUE(WaitUntil([&] { return !w.window->Editor()->PlainText().isEmpty(); }, 2000));
    EXPECT_EQ(w.window->Editor()->PlainText(), QStringLiteral("> quoted line"));
    // The reply is written above the quote.
    EXPECT_EQ(w.window->Editor()->textCursor().position(), 0);
    // Later markup goes in at once, after what is there.
    w.window->SetInitialHtml(QStringLiteral("<p>more</p>"));
    // Markup set after the first arrives at once and is appended; the paragraphs read back joined
    // by CRLF.
    EXPECT_EQ(w.window->Editor()->PlainText(), QStringLiteral("> quoted line\r\nmore"));
}

TEST(MemoWriteWindow, TitleLabelsAndNumber)
{
    SWrite w;
    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("Write memo"));
    EXPECT_EQ(w.window->SendButton()->text(), QStringLiteral("Send"));
    EXPECT_EQ(w.window->CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(w.window->MemoKind(), IMemoWindow::EKind::Write);
    // Two open windows never share a number.
    CDlgWisperWrite* second = new CDlgWisperWrite(w.data, w.work, {});
    EXPECT_NE(second->MemoWindowId(), w.window->MemoWindowId());
    // The registry counts both windows; deleting the second brings it back to one.
    EXPECT_EQ(w.data.m_memoWindows.Count(IMemoWindow::EKind::Write), 2);
    delete second;
    EXPECT_EQ(w.data.m_memoWindows.Count(IMemoWindow::EKind::Write), 1);
}

} // namespace
