// Screen pictures shared in a chat room between real clients through the reference
// server: one member's picture comes up in the other's capture window with a request in
// the transcript, and what the other draws on it, or clears, comes back.
#include "DevServerDesk.h"

#include "app/CRoomPictures.h"
#include "app/CSessionController.h"
#include "ui/CCapDlg.h"
#include "ui/CChatDlg.h"
#include "ui/CDlgCaptureView.h"
#include "ui/CImageButton.h"
#include "ui/CImageScrollView.h"
#include "ui/COChatView.h"

#include "support/TestDirs.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

using DLG_UI::CChatDlg;
using DLG_UI::CDlgCaptureView;
using DLG_UI::COChatView;

namespace {

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture with something in it, so its JPEG is not trivial.
QImage Picture()
{
    QImage image(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    return image;
}

// The screen as a test shows it: always this picture, answered from the event loop.
class FixedScreen : public DLG_UI::IScreenGrabber
{
public:
    void Grab(const QRect&, Done done) override
    {
        QTimer::singleShot(0, [done = std::move(done)] { done(Picture(), EResult::Grabbed); });
    }
};

// Arvid and Brana signed in, each with the chat window of the room between them open,
// their capture folders in folders of the test.
struct PictureRoom
{
    SServer server;
    TestDir hisCaptures, herCaptures;
    SClient arvid, brana;
    CChatRoom* his = nullptr;
    CChatRoom* hers = nullptr;
    CChatDlg* hisWindow = nullptr;
    CChatDlg* herWindow = nullptr;

    bool Open()
    {
        if (!server.Start(Company(), devtest::TestConfig()))
            return false;
        brana.data.m_setting.m_bTalkPopup = true;
        if (!arvid.Login(server, "arvid") || !brana.Login(server, "brana"))
            return false;
        arvid.window->Session().Pictures().SetCaptureFolder(hisCaptures.Path());
        brana.window->Session().Pictures().SetCaptureFolder(herCaptures.Path());
        emit arvid.Org()->userDoubleClicked(arvid.Node(arvid.Org(), QStringLiteral("U002")));
        if (!WaitUntil([&] { return !arvid.window->Session().Rooms().empty(); }))
            return false;
        his = arvid.window->Session().Rooms()[0].get();
        hisWindow = ChatWindow(his);
        if (!hisWindow || !WaitUntil([&] { return his->Loaded() && !his->MemberKeys().isEmpty(); }))
            return false;
        // A word first: pictures are taken only for rooms the receiver knows.
        if (!his->SendText(QStringLiteral("look at this")) ||
            !WaitUntil([&] { return !brana.window->Session().Rooms().empty(); }))
            return false;
        hers = brana.window->Session().Rooms()[0].get();
        herWindow = ChatWindow(hers);
        return herWindow && WaitUntil([&] { return hers->Loaded() && !hers->MemberKeys().isEmpty(); });
    }
    // Arvid opens his capture window with the CAPTURE button and grabs an area of the
    // screen with its capture frame.
    CDlgCaptureView* ArvidCaptures()
    {
        hisWindow->ButtonClicked(CChatDlg::kCapture);
        CDlgCaptureView* capture = hisWindow->ExistingCaptureWindow();
        if (!capture || !capture->isVisible())
            return nullptr;
        capture->SetGrabber(std::make_shared<FixedScreen>());
        capture->SetSettleDelay(0);
        capture->OpenCaptureFrame();
        if (!capture->CaptureFrame())
            return nullptr;
        capture->CaptureFrame()->CaptureButton()->click();
        return capture;
    }
    QString HisPicture() const { return arvid.window->Session().Pictures().PicturePath(his->RoomKey()); }
    QString HerPicture() const { return brana.window->Session().Pictures().PicturePath(hers->RoomKey()); }
};

} // namespace

TEST(PicturesWithServer, APictureComesUpForTheColleagueAndWhatSheDrawsComesBack)
{
    PictureRoom room;
    ASSERT_TRUE(room.Open());
    EXPECT_EQ(room.herWindow->ExistingCaptureWindow(), nullptr);
    CDlgCaptureView* hisCapture = room.ArvidCaptures();
    ASSERT_TRUE(hisCapture);

    // It comes up in Brana's capture window, after a request in her transcript.
    ASSERT_TRUE(WaitUntil([&] {
        const CDlgCaptureView* capture = room.herWindow->ExistingCaptureWindow();
        return capture && capture->isVisible() && capture->View()->Image().size() == QSize(300, 200);
    }));
    CDlgCaptureView* herCapture = room.herWindow->ExistingCaptureWindow();
    const COChatView* transcript = room.herWindow->Transcript();
    QStringList requests;
    for (int i = 0; i < transcript->ItemCount(); ++i)
        if (transcript->ItemAt(i)->kind == CChatTranscript::kRequestAccept)
            requests << transcript->ItemAt(i)->strText;
    EXPECT_EQ(requests, QStringList{QStringLiteral(
                            "Arvid Kesselring shared a screen capture. Do you want to view it?")});
    // Both sides keep the same picture as the room's picture file.
    const QByteArray sent = Contents(room.HisPicture());
    EXPECT_TRUE(sent.startsWith("\xff\xd8"));
    EXPECT_EQ(Contents(room.HerPicture()), sent);

    // Brana draws on it; Arvid sees her stroke with her pen.
    const QList<QPoint> stroke{{10, 20}, {11, 22}, {150, 120}};
    emit herCapture->strokeDrawn(stroke, 0x00ff8000u, 5);
    ASSERT_TRUE(WaitUntil([&] { return hisCapture->View()->Strokes().size() == 1; }));
    EXPECT_EQ(hisCapture->View()->Strokes().first().points, stroke);
    EXPECT_EQ(hisCapture->View()->Rendered().pixel(150, 120), qRgb(0xff, 0x80, 0x00));

    // She clears; his strokes go too.
    emit herCapture->clearClicked();
    EXPECT_TRUE(WaitUntil([&] { return hisCapture->View()->Strokes().isEmpty(); }));
}

TEST(PicturesWithServer, WhileTheDeskIsLockedThePictureWaitsOnDiskAndNothingComesUp)
{
    PictureRoom room;
    ASSERT_TRUE(room.Open());
    room.brana.window->Session().Lock();
    ASSERT_TRUE(room.brana.window->Session().IsLocked());
    ASSERT_TRUE(room.ArvidCaptures());
    ASSERT_TRUE(WaitUntil([&] {
        const QByteArray got = Contents(room.HerPicture());
        return !got.isEmpty() && got == Contents(room.HisPicture());
    }));
    const CDlgCaptureView* capture = room.herWindow->ExistingCaptureWindow();
    EXPECT_TRUE(!capture || !capture->isVisible());

    // Unlocked, her CAPTURE button shows the room's picture.
    room.brana.window->Session().UnlockAndShow();
    room.brana.window->Session().CheckUnlockPassword(QStringLiteral("orbelinbrana"));
    ASSERT_TRUE(WaitUntil([&] { return !room.brana.window->Session().IsLocked(); }));
    room.herWindow->ButtonClicked(CChatDlg::kCapture);
    capture = room.herWindow->ExistingCaptureWindow();
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->isVisible());
    EXPECT_EQ(capture->View()->Image().size(), QSize(300, 200));
}
