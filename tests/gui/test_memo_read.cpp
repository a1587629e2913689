// The memo reading window offscreen: what it shows, the read confirmation (once, for
// every way of leaving but a logout), replies, and attachments fetched from a real HTTP
// server on 127.0.0.1 into a chosen folder or, for a drag, into a private one.
#include "app/CMainData.h"
#include "app/CMemoReading.h"
#include "protocol/CXmlWork.h"
#include "ui/CDlgMemoFile.h"
#include "ui/CDlgWisperRead.h"
#include "ui/COHtmlView.h"

#include "support/CReceiver.h"
#include "support/EventWait.h"
#include "support/QtPrinters.h"
#include "support/TestDirs.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

namespace {

using DLG_UI::CDlgWisperRead;
using State = CDlgWisperRead::ERowState;

// Body served for FK1; its 11 bytes match the SIZE="11" the memo gives report.txt, so
// byte-for-byte reads can be compared against it.
const QByteArray kReport = "hello world";

// Lists every entry, hidden ones included and without "." and "..", sorted by name, so a leftover
// partial or hidden file would make a comparison fail.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// One reading window over a memo parsed from XML. Its send function records each outgoing request,
// folder choice and drag are replaced by lambdas, and a local HTTP server stands in for the web
// file store.
struct SReader
{
    CMainData data;
    COM_TXT::CXmlWork work{&data};
    QStringList sent;
    // While false, the send function returns -1 instead of recording, which the window has to
    // treat as no connection.
    bool connected = true;
    TestDir folder;
    TestDir cache;
    TestHttpServer server;
    QPointer<CDlgWisperRead> window;
    QList<QUrl> dragged;
    // Counts calls of the drag runner, so a test can tell whether a real drag would have started.
    int drags = 0;

    SReader()
    {
        // English texts are loaded so button labels can be compared with "OK", "Reply" and "Reply
        // all".
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        // U0 is this user, which is why reply to all leaves U0 out.
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        data.m_setting.m_nTreeItemView = 6; // the name alone
        // The user list lets U1 and U2 resolve to the names Ann and Bo; U0 is listed too, as "Me".
        CReceiver receiver(data);
        receiver.Receive(QStringLiteral("<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
                                        "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"0\"/>"
                                        "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" STATUS=\"1\"/>"
                                        "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\" STATUS=\"1\"/>"
                                        "<ITEM NAME=\"Me\" KEY=\"U0\" PKEY=\"D1\" STATUS=\"1\"/>"
                                        "</USERLIST></USER></XML>"));
        // As the session gets it: a plain memo from Ann to me and Bo, with two files.
        const COM_TXT::SParsedMessage parsed = receiver.Work().Parse(QStringLiteral(
            "<XML><VER>20150915</VER><ALARM><MEMOREVDATA USERKEY=\"U1\" SENDTIME=\"1765000000\" "
            "INDEX=\"77\" MEMO=\"a &lt; b &amp; c\" CHECK=\"0\" TODO=\"0\" TYPE=\"normal\">"
            "<FILE FILEKEY=\"FK1\" SIZE=\"11\">report.txt</FILE><FILE FILEKEY=\"FK2\" "
            "SIZE=\"2048\">plan.pdf</FILE>"
            "<CC USERKEY=\"U0\"/><CC USERKEY=\"U2\"/></MEMOREVDATA></ALARM></XML>"));
        // Null if the parse yields another kind of record; the window then gets an empty memo and
        // the later checks fail.
        const auto* memo = parsed.As<COM_TXT::SMemoRecord>();
        EXPECT_TRUE(memo);
        // A send succeeds by returning the request's length and fails by returning -1.
        window = new CDlgWisperRead(
            data, work,
            [this](const QString& request) {
                if (!connected)
                    return -1;
                sent << request;
                return int(request.size());
            },
            memo ? *memo : COM_TXT::SMemoRecord{});
        window->SetWebBase(QStringLiteral("http://") + server.HostPort());
        // Ignores its arguments and always picks folder; returning an empty string stands for a
        // cancelled choice.
        window->SetFolderChooser([this](QWidget*, const QString&) { return folder.Path(); });
        window->SetPrivateRoot(cache.Path());
        // The runner takes the mime data, keeps only its URLs, deletes it and reports a copy, so
        // no system drag loop runs.
        window->SetDragRunner([this](QWidget*, QMimeData* mime) {
            ++drags;
            dragged = mime->urls();
            delete mime;
            return Qt::CopyAction;
        });
        TestHttpServer::Response report;
        report.body = kReport;
        // Only FK1 has a response; any other path stays unanswered unless a test sets one.
        server.SetResponse("/ngw/whisper/api/files/FK1", report);
    }
    ~SReader()
    {
        // QPointer gives null if the window already deleted itself, and deleting null does
        // nothing; deferred deletions are then flushed.
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Show()
    {
        window->show();
        // Waits for exposure so that later mouse events land on laid-out rows.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    int Confirmations() const
    {
        // Each sent request that contains the confirmation for INDEX 77 counts once.
        return int(sent.filter(QStringLiteral("<MEMOREVDATARESULT INDEX=\"77\"/>")).size());
    }
    // The PARAMETER2 of every download key request, in order; each must name this window.
    QStringList KeyRequests() const
    {
        // Captures PARAMETER, the asking window's id, and PARAMETER2, the file key; KIND 18 is the
        // same kind that Answer routes.
        static const QRegularExpression request(
            QStringLiteral("<WEBAUTOLOGIN KIND=\"18\" PARAMETER=\"(\\d+)\" PARAMETER2=\"([^\"]*)\""));
        QStringList keys;
        for (const QString& text : sent) {
            const auto m = request.match(text);
            if (!m.hasMatch())
                continue;
            // Every key request must carry this window's id, or its answer could not be routed
            // back.
            EXPECT_EQ(m.captured(1).toInt(), window->MemoWindowId());
            keys << m.captured(2);
        }
        return keys;
    }
    // The server's answer to a key request, as the session routes it.
    bool Answer(const QString& token, const QString& fileKey)
    {
        // True whenever a window with that id is registered, even for a file it never asked for;
        // false once the window is gone.
        return data.m_memoWindows.Route(18, token, QString::number(window->MemoWindowId()), fileKey);
    }
    QPoint RowCentre(int row) const
    {
        // Row centre in viewport coordinates, which is where mouse events must be sent.
        return window->AttachmentList()->visualItemRect(window->AttachmentList()->item(row)).center();
    }
    bool Gone()
    {
        // Deferred deletions are flushed first, so a window that scheduled its own deletion reads
        // as null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }
};

TEST(MemoReadWindow, ShowsTheMemo)
{
    SReader r;
    r.Show();
    // Title is "[Memo] " plus the formatted SENDTIME.
    EXPECT_EQ(r.window->windowTitle(), "[Memo] " + CMemoReading::FormatTime(1765000000));
    EXPECT_EQ(r.window->SenderText(), "Ann");
    // Recipients follow the CC order, U0 then U2, with names joined by ", ".
    EXPECT_EQ(r.window->RecipientsText(), "Me, Bo");
    QListWidget* files = r.window->AttachmentList();
    ASSERT_EQ(files->count(), 2);
    // Each row is the file name with its SIZE in parentheses.
    EXPECT_EQ(files->item(0)->text(), "report.txt(11)");
    EXPECT_EQ(files->item(1)->text(), "plan.pdf(2048)");
    EXPECT_FALSE(files->item(0)->icon().isNull());
    // The plain body shows its brackets and ampersand as text.
    EXPECT_EQ(r.window->BodyView()->toPlainText().replace(QChar(0x00a0), u' '), "a < b & c");
    EXPECT_EQ(r.window->ConfirmButton()->text(), "OK");
    EXPECT_EQ(r.window->ReplyButton()->text(), "Reply");
    EXPECT_EQ(r.window->ReplyAllButton()->text(), "Reply all");
    // The window registers itself as a Read window when it is constructed.
    EXPECT_EQ(r.data.m_memoWindows.Count(IMemoWindow::EKind::Read), 1);
    EXPECT_EQ(r.Confirmations(), 0);
}

// U9 is not in any user list, so there is no name to show and no one to reply to.
TEST(MemoReadWindow, UnknownSenderShowsNothingAndGetsNoReply)
{
    CMainData data;
    COM_TXT::CXmlWork work(&data);
    COM_TXT::SMemoRecord memo;
    memo.USERKEY = QStringLiteral("U9");
    memo.INDEX = QStringLiteral("5");
    memo.MEMO = QStringLiteral("x");
    // Never shown; with no FILE entries the attachment list stays hidden.
    auto* window = new CDlgWisperRead(
        data, work, [](const QString&) { return 1; }, memo);
    QPointer<CDlgWisperRead> guard(window);
    EXPECT_EQ(window->SenderText(), "");
    EXPECT_TRUE(window->AttachmentList()->isHidden());
    QSignalSpy replies(window, &CDlgWisperRead::replyRequested);
    window->ReplyButton()->click();
    ASSERT_EQ(replies.size(), 1);
    // The reply carries an empty list of recipient keys.
    EXPECT_EQ(replies[0][1].toStringList(), QStringList{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Replying disposes of the window even though it was never shown.
    EXPECT_TRUE(guard.isNull());
}

TEST(MemoReadWindow, EveryWayOutButLogoutConfirmsOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(SReader&)> leave;
        int confirmations;
    };
    const Case cases[] = {
        {"title-bar close", [](SReader& r) { r.window->close(); }, 1},
        {"OK, then close",
         [](SReader& r) {
             r.window->ConfirmButton()->click();
             // The guards keep the later calls from touching a deleted window; neither may add a
             // second confirmation.
             if (r.window)
                 r.window->close();
             if (r.window)
                 r.window->ConfirmRead();
         },
         1},
        {"confirm twice, then close",
         [](SReader& r) {
             r.window->ConfirmRead();
             r.window->ConfirmRead();
             r.window->close();
         },
         1},
        {"reply", [](SReader& r) { r.window->ReplyButton()->click(); }, 1},
        {"reply to all", [](SReader& r) { r.window->ReplyAllButton()->click(); }, 1},
        {"logout", [](SReader& r) { r.data.m_memoWindows.CloseAll(); }, 0},
    };
    // A fresh fixture per case keeps confirmation counts and registrations from carrying over.
    for (const Case& c : cases) {
        SReader r;
        r.Show();
        c.leave(r);
        EXPECT_EQ(r.Confirmations(), c.confirmations) << c.name;
        EXPECT_TRUE(r.Gone()) << c.name;
        EXPECT_EQ(r.data.m_memoWindows.Count(IMemoWindow::EKind::Read), 0) << c.name;
        // A key answer after the window went reaches nobody.
        EXPECT_FALSE(r.data.m_memoWindows.Route(18, "t", "1", "FK1")) << c.name;
    }
}

TEST(MemoReadWindow, ReplyCarriesTheQuotedBodyAndRecipients)
{
    struct Case
    {
        bool all;
        const char* dashes;
        QStringList keys;
    };
    const Case cases[] = {
        {false, "<p>&nbsp;</p><p>-----------------------------------------------------</p>", {"U1"}},
        // Reply to all: the sender and Bo, never myself (U0).
        {true, "<p>&nbsp;</p><p>------------------------------------------------</p>", {"U1", "U2"}},
    };
    for (const Case& c : cases) {
        SReader r;
        r.Show();
        // Taken before the click, so it can be compared with the geometry the reply signal
        // carries.
        const QRect where = r.window->geometry();
        QSignalSpy replies(r.window.data(), &CDlgWisperRead::replyRequested);
        (c.all ? r.window->ReplyAllButton() : r.window->ReplyButton())->click();
        ASSERT_EQ(replies.size(), 1);
        const QString html = replies[0][0].toString();
        EXPECT_TRUE(html.startsWith(QString::fromLatin1(c.dashes))) << html.toStdString();
        // The received body below the line, shown as the text it was.
        QTextDocument quoted;
        // Cuts off the dash prefix by its length and parses the rest as HTML.
        quoted.setHtml(html.mid(int(strlen(c.dashes))));
        EXPECT_EQ(quoted.toPlainText().replace(QChar(0x00a0), u' '), "a < b & c");
        EXPECT_EQ(replies[0][1].toStringList(), c.keys);
        EXPECT_EQ(replies[0][2].toRect(), where);
        EXPECT_EQ(r.Confirmations(), 1);
        EXPECT_TRUE(r.Gone());
    }
}

TEST(MemoReadWindow, SameFileTwiceIntoOneFolderGetsANumber)
{
    SReader r;
    r.Show();
    QSignalSpy saved(r.window.data(), &CDlgWisperRead::fileSaved);
    // Double click on the row asks for a key for that file only.
    QTest::mouseClick(r.window->AttachmentList()->viewport(), Qt::LeftButton, {}, r.RowCentre(0));
    QTest::mouseDClick(r.window->AttachmentList()->viewport(), Qt::LeftButton, {}, r.RowCentre(0));
    ASSERT_EQ(r.KeyRequests(), QStringList{"FK1"});
    // Asked is the state between sending the key request and getting its answer.
    EXPECT_EQ(r.window->RowState(0), State::Asked);
    // Answers for files this window did not ask for change nothing.
    EXPECT_TRUE(r.Answer(QStringLiteral("x"), QStringLiteral("FK2")));
    EXPECT_EQ(r.window->RowState(1), State::None);
    ASSERT_TRUE(r.Answer(QStringLiteral("tok1"), QStringLiteral("FK1")));
    ASSERT_TRUE(r.window->TransferPanel());
    EXPECT_EQ(r.window->TransferPanel()->Mode(), DLG_UI::CDlgMemoFile::Download);
    // Waits up to 10 s for the file to be written.
    ASSERT_TRUE(saved.wait(10000));
    EXPECT_EQ(r.window->CompletedPath(0), r.folder.Path("report.txt"));
    EXPECT_EQ(TestDir::Read(r.folder.Path("report.txt")), kReport);
    ASSERT_EQ(r.server.Requests().size(), 1);
    const TestHttpServer::Request& request = r.server.Requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/ngw/whisper/api/files/FK1");
    // The file key and the answered token both travel as headers; the token goes in the form Token
    // api_key='tok1'.
    EXPECT_EQ(request.headers.value("orbelin_filekey"), "FK1");
    EXPECT_EQ(request.headers.value("authorization"), "Token api_key='tok1'");
    EXPECT_TRUE(r.window->AttachmentList()->item(0)->toolTip().contains(r.folder.Path("report.txt")));

    // The same answer again is not a second download.
    EXPECT_TRUE(r.Answer(QStringLiteral("tok1"), QStringLiteral("FK1")));
    // Lets any download the repeated answer might start run, so the request count shows there was
    // none.
    DrainEvents();
    EXPECT_EQ(r.server.Requests().size(), 1);

    // Enter on the selected row saves it again: the first copy is kept.
    r.window->AttachmentList()->setCurrentRow(0);
    r.window->AttachmentList()->setFocus();
    // Return on the current row starts the same save path as a double click and asks for a fresh
    // key.
    QTest::keyClick(r.window->AttachmentList(), Qt::Key_Return);
    ASSERT_EQ(r.KeyRequests(), (QStringList{"FK1", "FK1"}));
    ASSERT_TRUE(r.Answer(QStringLiteral("tok2"), QStringLiteral("FK1")));
    ASSERT_TRUE(saved.wait(10000));
    EXPECT_EQ(r.window->CompletedPath(0), r.folder.Path("report(1).txt"));
    EXPECT_EQ(Entries(r.folder.Path()), (QStringList{"report(1).txt", "report.txt"}));
    EXPECT_EQ(TestDir::Read(r.folder.Path("report(1).txt")), kReport);
    EXPECT_EQ(TestDir::Read(r.folder.Path("report.txt")), kReport);
    // The transfer panel closes by itself once nothing is left to transfer.
    EXPECT_TRUE(WaitUntil([&] { return r.window->TransferPanel() == nullptr; }));
}

TEST(MemoReadWindow, FailuresAreToldAndLeaveNoFile)
{
    SReader r;
    r.Show();
    QSignalSpy done(r.window.data(), &CDlgWisperRead::downloadsDone);
    // FK2 is not on the server: 404.
    r.window->SaveRows({1});
    ASSERT_EQ(r.KeyRequests(), QStringList{"FK2"});
    ASSERT_TRUE(r.Answer(QStringLiteral("tok"), QStringLiteral("FK2")));
    ASSERT_TRUE(done.wait(10000));
    // The second argument is 1 for the single failed file.
    EXPECT_EQ(done[0][1].toInt(), 1);
    EXPECT_EQ(r.window->RowState(1), State::Failed);
    EXPECT_FALSE(r.window->RowError(1).isEmpty());
    EXPECT_FALSE(r.window->StatusText().isEmpty());
    EXPECT_EQ(Entries(r.folder.Path()), QStringList{});

    // Without a connection the key cannot be asked for: the row says so at once.
    r.connected = false;
    // The send function returns -1, so the row fails at once and its error names the file.
    r.window->SaveRows({0});
    EXPECT_EQ(r.window->RowState(0), State::Failed);
    EXPECT_TRUE(r.window->RowError(0).contains("report.txt"));
    // No web server known yet: no key is asked for in vain.
    r.connected = true;
    r.window->SetWebBase(QString());
    // With an empty web base the row fails without a key request, so the list still holds only
    // FK2.
    r.window->SaveRows({0});
    EXPECT_EQ(r.window->RowState(0), State::Failed);
    EXPECT_EQ(r.KeyRequests(), QStringList{"FK2"});
    // The user cancelled the folder choice: nothing is asked.
    r.window->SetWebBase(QStringLiteral("http://") + r.server.HostPort());
    r.window->SetFolderChooser([](QWidget*, const QString&) { return QString(); });
    r.window->SaveRows({0});
    EXPECT_EQ(r.KeyRequests(), QStringList{"FK2"});
}

TEST(MemoReadWindow, CancelStopsTheDownloadAndRemovesThePart)
{
    SReader r;
    r.Show();
    TestHttpServer::Response slow;
    slow.body = QByteArray(100000, 'x');
    // The server holds this response, which HeldCount reports, until ReleaseHeld, so the download
    // stays in flight.
    slow.holdAfter = 10;
    r.server.SetResponse("/ngw/whisper/api/files/FK2", slow);
    r.window->SaveRows({1});
    ASSERT_TRUE(r.Answer(QStringLiteral("tok"), QStringLiteral("FK2")));
    ASSERT_TRUE(WaitUntil([&] { return r.server.HeldCount() == 1; }));
    ASSERT_TRUE(r.window->TransferPanel());
    r.window->TransferPanel()->CancelButton()->click();
    // A cancel returns the row to None, not Failed.
    EXPECT_EQ(r.window->RowState(1), State::None);
    r.server.ReleaseHeld();
    DrainEvents();
    // Even after the held bytes go out, nothing of the cancelled file is written.
    EXPECT_EQ(Entries(r.folder.Path()), QStringList{});
}

// Closing the window while a file is on its way: the memo is confirmed at once, the file
// still reaches its folder, and the window goes after it.
TEST(MemoReadWindow, ClosingWhileDownloadingFinishesTheFileFirst)
{
    SReader r;
    r.Show();
    TestHttpServer::Response slow;
    slow.body = QByteArray(100000, 'x');
    slow.holdAfter = 10;
    r.server.SetResponse("/ngw/whisper/api/files/FK2", slow);
    r.window->SaveRows({1});
    ASSERT_TRUE(r.Answer(QStringLiteral("tok"), QStringLiteral("FK2")));
    ASSERT_TRUE(WaitUntil([&] { return r.server.HeldCount() == 1; }));
    // Closing confirms at once and unregisters the window, but it only hides and lives on while
    // the download runs.
    r.window->close();
    EXPECT_EQ(r.Confirmations(), 1);
    EXPECT_EQ(r.data.m_memoWindows.Count(IMemoWindow::EKind::Read), 0);
    EXPECT_FALSE(r.Gone());
    EXPECT_FALSE(r.window->isVisible());
    r.server.ReleaseHeld();
    // Once the file is written the window deletes itself.
    ASSERT_TRUE(WaitUntil([&] { return r.Gone(); }));
    EXPECT_EQ(TestDir::Read(r.folder.Path("plan.pdf")), slow.body);
    // Its final deletion sends no second confirmation.
    EXPECT_EQ(r.Confirmations(), 1);
}

TEST(MemoReadWindow, DragOutFetchesFirstThenCarriesTheFile)
{
    SReader r;
    r.Show();
    QSignalSpy saved(r.window.data(), &CDlgWisperRead::fileSaved);
    QWidget* rows = r.window->AttachmentList()->viewport();
    // Press, two moves and release on row 0, for a row whose file may or may not be on disk yet.
    const auto drag = [&] {
        QTest::mousePress(rows, Qt::LeftButton, {}, r.RowCentre(0));
        // The first move makes it a drag, the next one past the distance starts it.
        QTest::mouseMove(rows, r.RowCentre(0) + QPoint(2, 0));
        QTest::mouseMove(rows, r.RowCentre(0) + QPoint(40, 0));
        QTest::mouseRelease(rows, Qt::LeftButton, {}, r.RowCentre(0) + QPoint(40, 0));
    };
    // Not on disk yet: no drag, the file is fetched into the private folder.
    drag();
    // The file is not on disk, so instead of a drag a key is asked for and the file goes to the
    // private folder.
    EXPECT_EQ(r.drags, 0);
    ASSERT_EQ(r.KeyRequests(), QStringList{"FK1"});
    ASSERT_TRUE(r.Answer(QStringLiteral("tok"), QStringLiteral("FK1")));
    ASSERT_TRUE(saved.wait(10000));
    // Private files go under the private root, in a folder named after the memo INDEX, 77 here.
    const QString path = QDir(r.cache.Path()).filePath(QStringLiteral("77/report.txt"));
    EXPECT_EQ(r.window->CompletedPath(0), path);
    EXPECT_EQ(TestDir::Read(path), kReport);
    EXPECT_FALSE(r.window->AttachmentList()->item(0)->toolTip().isEmpty());
    // That folder grants no read permission to group or others.
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // Now the row drags as the file.
    drag();
    // With the file on disk the row drags as its local URL, and no further key request is made.
    EXPECT_EQ(r.drags, 1);
    EXPECT_EQ(r.dragged, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_EQ(r.KeyRequests().size(), 1);
}

} // namespace
