// Memos between real clients through the reference server: written with attachments
// in the writing window, received at once by a colleague who is signed in and at login
// by one who was not, confirmed, and the attachments fetched byte for byte.
#include "DevServerDesk.h"

#include "app/CMemoDraft.h"
#include "ui/CDlgWisperRead.h"
#include "ui/CDlgWisperWrite.h"
#include "ui/CLockMessDlg.h"
#include "ui/COHtmlEdit.h"

#include "support/Payload.h"
#include "support/TestDirs.h"

#include <QApplication>
#include <QListWidget>
#include <QSignalSpy>
#include <gtest/gtest.h>

using DLG_UI::CDlgWisperRead;
using DLG_UI::CDlgWisperWrite;
namespace MC = MainCommand;

namespace {

// The open memo window of that kind in one client, or null.
template <class Window> Window* MemoWindow(const CMainData& data)
{
    for (IMemoWindow* window : data.m_memoWindows.Windows())
        if (auto* found = dynamic_cast<Window*>(window))
            return found;
    return nullptr;
}

struct MemoRoom
{
    SServer server;
    TestDir files;
    QString first, second;
    QByteArray firstBytes = Payload(300000, 1), secondBytes = Payload(70000, 2);

    MemoRoom()
    {
        EXPECT_TRUE(server.Start(Company()));
        first = files.Write(QStringLiteral("figures.xlsx"), firstBytes);
        second = files.Write(QStringLiteral("notes (draft).txt"), secondBytes);
    }
    // Arvid writes to Brana and Corin with both files; returns once the memo went.
    bool Send(SClient& arvid)
    {
        arvid.Select(arvid.Org(), {QStringLiteral("U002"), QStringLiteral("U003")});
        arvid.Pane()->RunCommand(MC::Whisper);
        CDlgWisperWrite* writer = MemoWindow<CDlgWisperWrite>(arvid.data);
        if (!writer)
            return false;
        EXPECT_TRUE(writer->isVisible());
        EXPECT_EQ(writer->Draft().RecipientsText(), QStringLiteral("U002,U003,"));
        writer->RequestAttachments({first, second});
        if (!WaitUntil([&] { return writer->AttachmentList()->count() == 2; }))
            return false;
        writer->Editor()->SetContentHtml(QStringLiteral(
            "<p><b>Quarterly</b> figures &amp; <a href=\"https://example.test/\">notes</a></p>"));
        QSignalSpy sent(writer, &CDlgWisperWrite::memoSent);
        writer->Send();
        return WaitUntil([&] { return sent.count() == 1; });
    }
};

TEST(MemosWithServer, TwoAttachmentsReachAColleagueAtOnceAndAnotherAtLogin)
{
    MemoRoom room;
    SClient arvid, brana;
    ASSERT_TRUE(arvid.Login(room.server, "arvid"));
    ASSERT_TRUE(brana.Login(room.server, "brana"));
    ASSERT_TRUE(room.Send(arvid));
    EXPECT_TRUE(WaitUntil([&] { return MemoWindow<CDlgWisperWrite>(arvid.data) == nullptr; }))
        << "the writing window closes once the memo went";

    // Brana, signed in, has it at once.
    ASSERT_TRUE(WaitUntil([&] { return MemoWindow<CDlgWisperRead>(brana.data) != nullptr; }));
    CDlgWisperRead* reader = MemoWindow<CDlgWisperRead>(brana.data);
    EXPECT_TRUE(reader->isVisible());
    EXPECT_TRUE(reader->SenderText().contains(QStringLiteral("Arvid Kesselring")))
        << reader->SenderText().toStdString();
    EXPECT_TRUE(reader->Memo().MEMO.contains(QStringLiteral("Quarterly")));
    EXPECT_FALSE(reader->Memo().MEMO.contains(QStringLiteral("<b>"))) << "the body goes as plain text";
    ASSERT_EQ(reader->AttachmentList()->count(), 2);
    EXPECT_EQ(reader->Memo().attachments[0].name, QStringLiteral("figures.xlsx"));
    EXPECT_EQ(reader->Memo().attachments[1].name, QStringLiteral("notes (draft).txt"));
    EXPECT_EQ(reader->Memo().attachments[0].SIZE, QStringLiteral("300000"));

    TestDir saved;
    QSignalSpy done(reader, &CDlgWisperRead::downloadsDone);
    reader->SaveRowsInto({0, 1}, saved.Path());
    ASSERT_TRUE(WaitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(done.first().at(0).toInt(), 2);
    EXPECT_EQ(TestDir::Read(saved.Path(QStringLiteral("figures.xlsx"))), room.firstBytes);
    EXPECT_EQ(TestDir::Read(saved.Path(QStringLiteral("notes (draft).txt"))), room.secondBytes);

    // Read: closing confirms it, and it is not delivered to her again.
    reader->close();
    ASSERT_TRUE(WaitUntil([&] { return MemoWindow<CDlgWisperRead>(brana.data) == nullptr; }));

    // Corin was away: the memo opens when he signs in, and its files are his to fetch.
    SClient corin;
    ASSERT_TRUE(corin.Login(room.server, "corin"));
    ASSERT_TRUE(WaitUntil([&] { return MemoWindow<CDlgWisperRead>(corin.data) != nullptr; }));
    CDlgWisperRead* later = MemoWindow<CDlgWisperRead>(corin.data);
    EXPECT_TRUE(later->Memo().isNew);
    EXPECT_EQ(later->Memo().attachments.size(), 2);
    TestDir his;
    QSignalSpy hisDone(later, &CDlgWisperRead::downloadsDone);
    later->SaveRowsInto({1}, his.Path());
    ASSERT_TRUE(WaitUntil([&] { return hisDone.count() == 1; }));
    EXPECT_EQ(TestDir::Read(his.Path(QStringLiteral("notes (draft).txt"))), room.secondBytes);

    // Brana signs in again: nothing waits for her.
    brana.window->Session().Logout(true);
    ASSERT_TRUE(brana.Login(room.server, "brana"));
    DrainEvents();
    EXPECT_EQ(MemoWindow<CDlgWisperRead>(brana.data), nullptr);
}

TEST(MemosWithServer, MemoArrivingWhileLockedShowsAfterTheUnlock)
{
    MemoRoom room;
    SClient arvid, brana;
    ASSERT_TRUE(arvid.Login(room.server, "arvid"));
    ASSERT_TRUE(brana.Login(room.server, "brana"));
    brana.window->Session().Lock();
    ASSERT_TRUE(room.Send(arvid));
    ASSERT_TRUE(WaitUntil([&] { return MemoWindow<CDlgWisperRead>(brana.data) != nullptr; }));
    CDlgWisperRead* reader = MemoWindow<CDlgWisperRead>(brana.data);
    DrainEvents();
    EXPECT_FALSE(reader->isVisible());
    EXPECT_FALSE(reader->ReadConfirmed());

    brana.window->UnlockAndShow();
    ASSERT_TRUE(WaitUntil([&] { return brana.window->LockDialog() != nullptr; }));
    emit brana.window->LockDialog()->passwordEntered(QStringLiteral("orbelinbrana"));
    ASSERT_TRUE(WaitUntil([&] { return !brana.window->Session().IsLocked(); }));
    EXPECT_TRUE(WaitUntil([&] { return reader->isVisible(); }));
}

} // namespace
