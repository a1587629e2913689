// Screen pictures shared in a chat room between real clients through the reference
// server: one member's picture comes up in the other's capture window with a request in
// the transcript, and what the other draws on it, or clears, comes back.
#include "DevServerDesk.h"

#include "app/CRoomPictures.h"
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

CChatDlg* ChatWindow(CChatRoom* room)
{
    return room ? dynamic_cast<CChatDlg*>(room->View()) : nullptr;
}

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

} // namespace

TEST(PicturesWithServer, APictureComesUpForTheColleagueAndWhatSheDrawsComesBack)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company(), devtest::TestConfig()));
    TestDir hisCaptures, herCaptures;
    SClient arvid, brana;
    brana.data.m_setting.m_bTalkPopup = true;
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    ASSERT_TRUE(brana.Login(server, "brana"));
    arvid.window->Session().Pictures().SetCaptureFolder(hisCaptures.Path());
    brana.window->Session().Pictures().SetCaptureFolder(herCaptures.Path());

    emit arvid.Org()->userDoubleClicked(arvid.Node(arvid.Org(), QStringLiteral("U002")));
    ASSERT_TRUE(WaitUntil([&] { return !arvid.window->Session().Rooms().empty(); }));
    CChatRoom* his = arvid.window->Session().Rooms()[0].get();
    CChatDlg* hisWindow = ChatWindow(his);
    ASSERT_TRUE(hisWindow);
    ASSERT_TRUE(WaitUntil([&] { return his->Loaded() && !his->MemberKeys().isEmpty(); }));
    // A word first: pictures are taken only for rooms the receiver knows.
    ASSERT_TRUE(his->SendText(QStringLiteral("look at this")));
    ASSERT_TRUE(WaitUntil([&] { return !brana.window->Session().Rooms().empty(); }));
    CChatRoom* hers = brana.window->Session().Rooms()[0].get();
    ASSERT_TRUE(WaitUntil([&] { return hers->Loaded() && !hers->MemberKeys().isEmpty(); }));
    CChatDlg* herWindow = ChatWindow(hers);
    ASSERT_TRUE(herWindow);
    EXPECT_EQ(herWindow->ExistingCaptureWindow(), nullptr);

    // Arvid opens his capture window with the CAPTURE button and grabs an area of the
    // screen with its capture frame.
    hisWindow->ButtonClicked(CChatDlg::kCapture);
    CDlgCaptureView* hisCapture = hisWindow->ExistingCaptureWindow();
    ASSERT_TRUE(hisCapture);
    EXPECT_TRUE(hisCapture->isVisible());
    hisCapture->SetGrabber(std::make_shared<FixedScreen>());
    hisCapture->SetSettleDelay(0);
    hisCapture->OpenCaptureFrame();
    ASSERT_TRUE(hisCapture->CaptureFrame());
    hisCapture->CaptureFrame()->CaptureButton()->click();

    // It comes up in Brana's capture window, after a request in her transcript.
    ASSERT_TRUE(WaitUntil([&] {
        const CDlgCaptureView* capture = herWindow->ExistingCaptureWindow();
        return capture && capture->isVisible() && capture->View()->Image().size() == QSize(300, 200);
    }));
    CDlgCaptureView* herCapture = herWindow->ExistingCaptureWindow();
    const COChatView* transcript = herWindow->Transcript();
    QStringList requests;
    for (int i = 0; i < transcript->ItemCount(); ++i)
        if (transcript->ItemAt(i)->kind == CChatTranscript::kRequestAccept)
            requests << transcript->ItemAt(i)->strText;
    EXPECT_EQ(requests, QStringList{QStringLiteral(
                            "Arvid Kesselring shared a screen capture. Do you want to view it?")});
    // Both sides keep the same picture as the room's picture file.
    const QByteArray sent = Contents(arvid.window->Session().Pictures().PicturePath(his->RoomKey()));
    EXPECT_TRUE(sent.startsWith("\xff\xd8"));
    EXPECT_EQ(Contents(brana.window->Session().Pictures().PicturePath(hers->RoomKey())), sent);

    // Brana draws on it; Arvid sees her stroke with her pen.
    const QList<QPoint> stroke{{10, 20}, {11, 22}, {150, 120}};
    emit herCapture->strokeDrawn(stroke, 0x00ff8000u, 5);
    ASSERT_TRUE(WaitUntil([&] { return hisCapture->View()->Strokes().size() == 1; }));
    const auto& got = hisCapture->View()->Strokes().first();
    EXPECT_EQ(got.points, stroke);
    EXPECT_EQ(hisCapture->View()->Rendered().pixel(150, 120), qRgb(0xff, 0x80, 0x00));

    // She clears; his strokes go too.
    emit herCapture->clearClicked();
    EXPECT_TRUE(WaitUntil([&] { return hisCapture->View()->Strokes().isEmpty(); }));
}
