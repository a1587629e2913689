// The capture window, its image view and the capture frame offscreen, with a fake
// screen grabber: drawing strokes, strokes from others, pictures that cannot be read,
// saving and sending as a file, and grabbing (a picture, an empty area, a failure).
#include "app/CMainData.h"
#include "ui/CCapDlg.h"
#include "ui/CDlgCaptureView.h"
#include "ui/CDlgMessageBox.h"
#include "ui/CImageButton.h"
#include "ui/CImageScrollView.h"
#include "ui/CPortalScreenGrabber.h"

#include "support/EventWait.h"
#include "support/FakeNotificationService.h"
#include "support/TestDirs.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using DLG_UI::CCapDlg;
using DLG_UI::CDlgCaptureView;
using DLG_UI::CImageScrollView;
using DLG_UI::IScreenGrabber;
using EResult = DLG_UI::IScreenGrabber::EResult;

namespace {

// Answers every grab later, from the event loop, with what the test set.
class FakeGrabber : public IScreenGrabber
{
public:
    // Records the asked rectangle and copies picture and result now, so later changes by the test
    // do not alter this answer. The zero-delay timer delivers the answer only once control is back
    // in the event loop, never from inside Grab.
    void Grab(const QRect& rect, Done done) override
    {
        rects.append(rect);
        const QImage answer = picture;
        const EResult answerResult = result;
        QTimer::singleShot(0, [done = std::move(done), answer, answerResult] { done(answer, answerResult); });
    }
    QList<QRect> rects;
    QImage picture;
    // Grabbed together with the default null picture models a grab that claims success but brings
    // no image.
    EResult result = EResult::Grabbed;
};

// The desktop's screenshot portal as a test sees it: records each question and answers
// with the request object the caller expects (or, like older portals, one of its own).
class FakeScreenshotPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    explicit FakeScreenshotPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}
    // Both the object at the desktop path and the portal's service name must be on the bus for a
    // client to reach Screenshot. It returns false if either registration fails.
    bool Register()
    {
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                    QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Emits Response on the request path handed out last, which is how a request ends. Code 0 with
    // a uri is a picture, 1 a cancel, and other codes a failure, as the Answer test shows.
    void Respond(uint code, const QVariantMap& results)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            lastPath, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        m_bus.send(signal);
    }

    // The options of each Screenshot call, in call order.
    QList<QVariantMap> options;
    // When not empty, returned in place of the path built from sender and token.
    QString ownPath;
    // The path that Respond signals on.
    QString lastPath;

public slots:
    // Builds the request path from the caller's unique bus name without its leading colon, with
    // dots turned into underscores, plus the caller's handle_token. For example, sender :1.42 with
    // token t gives .../request/1_42/t.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& given)
    {
        options << given;
        QString sender = message().service().mid(1);
        sender.replace(u'.', u'_');
        lastPath = !ownPath.isEmpty()
                       ? ownPath
                       : QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, given.value(QStringLiteral("handle_token")).toString());
        return QDBusObjectPath(lastPath);
    }

private:
    QDBusConnection m_bus;
};

// Solid ARGB32 image, so every pixel of a test picture is known.
QImage Filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Capture window with a fake grabber, no settle delay and a fixed clock. Grabs answer on the next
// event loop turn, and proposed file names are predictable.
struct SCapture
{
    TestDir dir;
    CMainData data;
    std::shared_ptr<FakeGrabber> grabber = std::make_shared<FakeGrabber>();
    QPointer<CDlgCaptureView> window;

    SCapture()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        window = new CDlgCaptureView(data);
        window->SetGrabber(grabber);
        window->SetSettleDelay(0);
        window->SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5)); });
    }
    // After deleting the window, pending deferred deletes are delivered, so widgets queued with
    // deleteLater are gone before the next rig is made.
    ~SCapture()
    {
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Show()
    {
        window->show();
        // ASSERT inside a void helper returns only from Show, so a test continues even when the
        // window was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    }
    CImageScrollView* View() const { return window->View(); }
    // Returns the named message box only while it is shown, so a hidden leftover counts as none.
    DLG_UI::CDlgMessageBox* Box(const char* name) const
    {
        auto* box = window->findChild<DLG_UI::CDlgMessageBox*>(QString::fromLatin1(name));
        return box && box->isVisible() ? box : nullptr;
    }
    // Opens the frame with the window's Capture button.
    CCapDlg* OpenFrame()
    {
        // Returns whatever frame the window holds right after the click, null if none was made.
        QTest::mouseClick(window->Button(CDlgCaptureView::kCapture), Qt::LeftButton);
        return window->CaptureFrame();
    }
};

// Draws with the left button held through these viewport points.
void Draw(QWidget* viewport, const QList<QPoint>& points)
{
    // The press and release carry the first and last points, and the points between are only
    // moves. A single point therefore gives a press and release at the same spot.
    QTest::mousePress(viewport, Qt::LeftButton, {}, points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        QTest::mouseMove(viewport, points.at(i));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, points.last());
}

} // namespace

// Viewport points must become picture points by adding the scroll offsets. With scroll (50, 80),
// the press at (10, 10) is reported as (60, 90).
TEST(CaptureImageView, DrawingGivesPictureCoordinatesAlsoWhenScrolled)
{
    struct SRow
    {
        const char* name;
        QPoint scroll;
    };
    const SRow rows[] = {
        {"at the top left", {0, 0}},
        {"scrolled right and down", {50, 80}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SCapture c;
        c.Show();
        // The window is smaller than the 900 by 700 picture, so both scroll bars can take the
        // offsets. The ASSERTs confirm the values were not clamped.
        c.window->resize(400, 300);
        CImageScrollView* view = c.View();
        view->SetImage(Filled({900, 700}, Qt::white));
        c.window->SetPenColor(QColor(0x12, 0x34, 0x56));
        view->horizontalScrollBar()->setValue(row.scroll.x());
        view->verticalScrollBar()->setValue(row.scroll.y());
        ASSERT_EQ(view->horizontalScrollBar()->value(), row.scroll.x());
        ASSERT_EQ(view->verticalScrollBar()->value(), row.scroll.y());

        QSignalSpy drawn(view, &CImageScrollView::strokeDrawn);
        QSignalSpy forwarded(c.window.data(), &CDlgCaptureView::strokeDrawn);
        Draw(view->viewport(), {{10, 10}, {20, 30}, {60, 30}});

        ASSERT_EQ(drawn.size(), 1);
        const QList<QPoint> expected = {row.scroll + QPoint(10, 10), row.scroll + QPoint(20, 30),
                                        row.scroll + QPoint(60, 30)};
        EXPECT_EQ(drawn.at(0).at(0).value<QList<QPoint>>(), expected);
        // The colour arrives packed as 0xRRGGBB, here 0x123456 for the pen set above. The third
        // argument is the width, 3 for the default pen.
        EXPECT_EQ(drawn.at(0).at(1).value<quint32>(), 0x123456u);
        EXPECT_EQ(drawn.at(0).at(2).value<quint16>(), 3);
        // The window passes the view's stroke on with the same points.
        ASSERT_EQ(forwarded.size(), 1);
        EXPECT_EQ(forwarded.at(0).at(0).value<QList<QPoint>>(), expected);

        // The stroke stays on the picture where it was drawn.
        const QImage rendered = view->Rendered();
        // (40, 30) lies on the segment from (20, 30) to (60, 30), while (40, 60) is off every
        // segment.
        EXPECT_EQ(rendered.pixelColor(row.scroll + QPoint(40, 30)), QColor(0x12, 0x34, 0x56));
        EXPECT_EQ(rendered.pixelColor(row.scroll + QPoint(40, 60)), QColor(Qt::white));
    }
}

// Without a picture a drag yields no stroke at all. With one, a press and release at one spot
// yields a one-point stroke painted in the pen colour.
TEST(CaptureImageView, ClickWithoutMovingLeavesADotAndNothingWithoutAPicture)
{
    SCapture c;
    c.Show();
    CImageScrollView* view = c.View();
    QSignalSpy drawn(view, &CImageScrollView::strokeDrawn);
    // No picture yet: nothing to draw on.
    Draw(view->viewport(), {{30, 30}, {40, 40}});
    EXPECT_EQ(drawn.size(), 0);
    EXPECT_TRUE(view->Strokes().isEmpty());

    view->SetImage(Filled({200, 200}, Qt::white));
    Draw(view->viewport(), {{30, 30}});
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_EQ(drawn.at(0).at(0).value<QList<QPoint>>(), QList<QPoint>{QPoint(30, 30)});
    EXPECT_EQ(view->Rendered().pixelColor(30, 30), view->PenColor());
}

// Strokes from others come as a packed colour and a width. The top byte of the colour is ignored,
// width 0 is drawn 1 wide, and widths above 32 are drawn 32 wide.
TEST(CaptureImageView, OthersStrokesAndClearingChangeThePicture)
{
    struct SRow
    {
        const char* name;
        quint32 pen1;
        quint16 pen2;
        QColor shown;
        int width; // as drawn
    };
    const SRow rows[] = {
        {"red, 5 wide", 0x00FF0000u, 5, QColor(255, 0, 0), 5},
        {"the top byte is not part of the colour", 0xFF00FF00u, 5, QColor(0, 255, 0), 5},
        {"no width is drawn 1 wide", 0x000000FFu, 0, QColor(0, 0, 255), 1},
        {"an absurd width is drawn 32 wide", 0x00FF0000u, 60000, QColor(255, 0, 0), 32},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CImageScrollView view;
        view.SetImage(Filled({200, 200}, Qt::white));
        view.AddStroke({{20, 100}, {180, 100}}, row.pen1, row.pen2);

        QImage rendered = view.Rendered();
        // A horizontal line at y 100 covers about half its width on each side. For width 5 the
        // second check is at 100 + 2 - 2 = 100; for width 32 it is at 114.
        if (row.width > 1) {
            EXPECT_EQ(rendered.pixelColor(100, 100), row.shown);
            EXPECT_EQ(rendered.pixelColor(100, 100 + row.width / 2 - 2), row.shown);
        } else {
            // A hairline on the pixel edge is shared by two rows, each tinted.
            EXPECT_NE(rendered.pixelColor(100, 100), QColor(Qt::white));
        }
        // Just outside the width (with room for the soft edge).
        EXPECT_EQ(rendered.pixelColor(100, 100 + row.width / 2 + 2), QColor(Qt::white));
        EXPECT_EQ(rendered.pixelColor(100, 60), QColor(Qt::white));

        // Clearing removes the strokes but keeps the picture and its size.
        view.ClearStrokes();
        rendered = view.Rendered();
        EXPECT_EQ(rendered.pixelColor(100, 100), QColor(Qt::white));
        EXPECT_EQ(rendered.size(), QSize(200, 200));
    }
}

// A file that cannot be read, one that is empty and one that does not exist all make LoadFile
// return false, leaving picture and strokes alone. Only a successful load replaces the picture and
// drops its strokes.
TEST(CaptureImageView, APictureThatCannotBeReadKeepsTheOneShown)
{
    TestDir dir;
    CImageScrollView view;
    view.SetImage(Filled({30, 20}, QColor(10, 200, 30)));
    view.AddStroke({{1, 1}, {5, 5}}, 0xFF, 2);

    const QString broken =
        dir.Write(QStringLiteral("room.jpg"), QByteArray("\xFF\xD8\xFF\xE0 not the rest", 18));
    const QString empty = dir.Write(QStringLiteral("empty.jpg"), QByteArray());
    for (const QString& path : {broken, empty, dir.Path(QStringLiteral("missing.jpg"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(view.LoadFile(path));
        EXPECT_EQ(view.Image().size(), QSize(30, 20));
        EXPECT_EQ(view.Image().pixelColor(20, 15), QColor(10, 200, 30));
        EXPECT_EQ(view.Strokes().size(), 1);
    }

    // A readable one replaces the picture, and the strokes of the old one go with it.
    const QString good = dir.Path(QStringLiteral("good.png"));
    ASSERT_TRUE(Filled({64, 48}, Qt::yellow).save(good, "PNG"));
    EXPECT_TRUE(view.LoadFile(good));
    EXPECT_EQ(view.Image().size(), QSize(64, 48));
    EXPECT_TRUE(view.Strokes().isEmpty());
}

// The texts come from the English language file loaded by SCapture.
TEST(CaptureWindow, LooksAsItShould)
{
    SCapture c;
    c.Show();
    EXPECT_EQ(c.window->windowTitle(), QStringLiteral("Screen capture - draw on it together"));
    EXPECT_EQ(c.window->Hint()->text(),
              QStringLiteral("Press the Capture button to share part of your screen with the chat members."));
    EXPECT_EQ(c.View()->EmptyText(),
              QStringLiteral("No picture yet. Capture an area of your screen to share it."));
    // The window background is a light grey of 225 in each channel.
    EXPECT_EQ(c.window->palette().color(QPalette::Window), QColor(225, 225, 225));
    EXPECT_TRUE(c.window->isWindow());
    EXPECT_FALSE(c.window->isModal());

    const std::pair<CDlgCaptureView::EButton, const char*> captions[] = {
        {CDlgCaptureView::kCapture, "Capture"},
        {CDlgCaptureView::kSave, "Save"},
        {CDlgCaptureView::kFileSend, "FileSend"},
        {CDlgCaptureView::kClear, "Clear"},
    };
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(c.window->Button(id)->text(), QString::fromLatin1(caption));
    EXPECT_EQ(c.window->Button(CDlgCaptureView::kColour)->toolTip(), QStringLiteral("Pen color"));

    // The pen starts in some colour with every part from 1 to 255.
    const QColor pen = c.window->PenColor();
    for (int part : {pen.red(), pen.green(), pen.blue()}) {
        EXPECT_GE(part, 1);
        EXPECT_LE(part, 255);
    }

    // The picture 53 pixels from the top, following the window's size.
    for (const QSize size : {QSize(500, 400), QSize(700, 620)}) {
        c.window->resize(size);
        // At each size the view starts 53 pixels down and fills the full width and the rest of the
        // height.
        EXPECT_EQ(c.View()->geometry().top(), 53);
        EXPECT_EQ(c.View()->width(), size.width());
        EXPECT_EQ(c.View()->geometry().bottom(), size.height() - 1);
    }
}

// The chooser is offered the current pen. A valid answer becomes the pen; an invalid QColor, as
// from a cancelled dialog, leaves it unchanged.
TEST(CaptureWindow, TheColourButtonSetsThePen)
{
    SCapture c;
    c.Show();
    QColor offered;
    QColor answer(1, 2, 3);
    c.window->SetColourChooser([&](const QColor& current) {
        offered = current;
        return answer;
    });
    const QColor before = c.window->PenColor();
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kColour), Qt::LeftButton);
    EXPECT_EQ(offered, before);
    EXPECT_EQ(c.window->PenColor(), QColor(1, 2, 3));

    c.View()->SetImage(Filled({100, 100}, Qt::white));
    QSignalSpy drawn(c.window.data(), &CDlgCaptureView::strokeDrawn);
    Draw(c.View()->viewport(), {{10, 10}, {30, 10}});
    ASSERT_EQ(drawn.size(), 1);
    // 0x010203 is the pen (1, 2, 3) packed as RGB.
    EXPECT_EQ(drawn.at(0).at(1).value<quint32>(), 0x010203u);

    // Cancelling the dialog keeps the pen.
    answer = QColor();
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kColour), Qt::LeftButton);
    EXPECT_EQ(c.window->PenColor(), QColor(1, 2, 3));
}

// Clear emits clearClicked once and removes the strokes from the view, so the red line is gone
// from the rendered picture.
TEST(CaptureWindow, ClearDropsStrokesAndSaysSo)
{
    SCapture c;
    c.Show();
    c.View()->SetImage(Filled({100, 100}, Qt::white));
    c.window->AddStroke({{10, 50}, {90, 50}}, 0xFF0000u, 4);
    ASSERT_EQ(c.View()->Rendered().pixelColor(50, 50), QColor(255, 0, 0));
    QSignalSpy cleared(c.window.data(), &CDlgCaptureView::clearClicked);
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kClear), Qt::LeftButton);
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(c.View()->Rendered().pixelColor(50, 50), QColor(Qt::white));
}

// Save proposes "Capture_" plus the clock's time written as yyyy-MM-dd hhmmss, and writes the
// picture with its strokes as PNG. A name without extension gets .png, an empty answer cancels,
// and an unwritable place shows saveFailed.
TEST(CaptureWindow, SaveProposesTheTimeAndWritesAPng)
{
    SCapture c;
    c.Show();
    c.View()->SetImage(Filled({120, 90}, Qt::white));
    c.window->AddStroke({{0, 45}, {119, 45}}, 0x0000FFu, 6);
    QStringList proposed;
    QString answer = c.dir.Path(QStringLiteral("mine.png"));
    c.window->SetSavePathChooser([&](const QString& name) {
        proposed << name;
        return answer;
    });
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kSave), Qt::LeftButton);
    EXPECT_EQ(proposed, QStringList{QStringLiteral("Capture_2026-12-14 093005")});

    QImage saved;
    ASSERT_TRUE(saved.load(answer, "PNG"));
    EXPECT_EQ(saved.size(), QSize(120, 90));
    EXPECT_EQ(saved.pixelColor(60, 45), QColor(0, 0, 255)); // with the strokes as shown
    EXPECT_EQ(saved.pixelColor(60, 10), QColor(Qt::white));

    // A name without extension gets ".png".
    answer = c.dir.Path(QStringLiteral("plain"));
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kSave), Qt::LeftButton);
    EXPECT_TRUE(saved.load(c.dir.Path(QStringLiteral("plain.png")), "PNG"));

    // Cancelled: nothing written, nothing said.
    answer.clear();
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kSave), Qt::LeftButton);
    EXPECT_EQ(c.Box("saveFailed"), nullptr);

    // A place that cannot be written is told plainly.
    answer = c.dir.Path(QStringLiteral("no such folder/shot.png"));
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kSave), Qt::LeftButton);
    // The box may appear after the click returns, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return c.Box("saveFailed") != nullptr; }));
    EXPECT_TRUE(c.Box("saveFailed")->Text().startsWith(QStringLiteral("The picture could not be saved as ")));
    EXPECT_FALSE(QFileInfo::exists(answer));
}

// Without a picture both buttons are disabled. Calling Save or SendAsFile directly also does
// nothing: no chooser question and no sendAsFile signal.
TEST(CaptureWindow, SaveAndFileSendNeedAPicture)
{
    SCapture c;
    c.Show();
    EXPECT_FALSE(c.window->Button(CDlgCaptureView::kSave)->isEnabled());
    EXPECT_FALSE(c.window->Button(CDlgCaptureView::kFileSend)->isEnabled());
    int asked = 0;
    c.window->SetSavePathChooser([&](const QString&) {
        ++asked;
        return QString();
    });
    QSignalSpy sent(c.window.data(), &CDlgCaptureView::sendAsFile);
    c.window->Save();
    c.window->SendAsFile();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(sent.size(), 0);

    const QString file = c.dir.Path(QStringLiteral("p.png"));
    ASSERT_TRUE(Filled({10, 10}, Qt::red).save(file, "PNG"));
    // ShowPicture loads a file into the view and enables both buttons.
    EXPECT_TRUE(c.window->ShowPicture(file));
    EXPECT_TRUE(c.window->Button(CDlgCaptureView::kSave)->isEnabled());
    EXPECT_TRUE(c.window->Button(CDlgCaptureView::kFileSend)->isEnabled());
}

// File send writes the picture into the capture folder under the Save name plus .png, and emits
// the file's path. The nested folder is not made by the test, so the window has to create it.
TEST(CaptureWindow, FileSendWritesIntoTheCaptureFolderAndHandsThePathOn)
{
    SCapture c;
    c.Show();
    c.View()->SetImage(Filled({80, 60}, Qt::white));
    c.window->AddStroke({{40, 0}, {40, 59}}, 0x00FF00u, 4);
    const QString folder = c.dir.Path(QStringLiteral("Messenger/Received File/Capture"));
    c.window->SetCaptureFolder(folder);
    QSignalSpy sent(c.window.data(), &CDlgCaptureView::sendAsFile);
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kFileSend), Qt::LeftButton);

    ASSERT_EQ(sent.size(), 1);
    const QString path = sent.at(0).at(0).toString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Capture_2026-12-14 093005.png"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QImage written;
    ASSERT_TRUE(written.load(path, "PNG"));
    EXPECT_EQ(written.size(), QSize(80, 60));
    EXPECT_EQ(written.pixelColor(40, 30), QColor(0, 255, 0));

    // Where the folder cannot be made nothing is sent and the user hears why.
    const QString blocker = c.dir.Write(QStringLiteral("file"), "x");
    c.window->SetCaptureFolder(blocker + QStringLiteral("/Capture"));
    QTest::mouseClick(c.window->Button(CDlgCaptureView::kFileSend), Qt::LeftButton);
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(WaitUntil([&] { return c.Box("saveFailed") != nullptr; }));
}

// The frame opens 400 by 300, frameless, always on top, as a Tool window with a translucent
// background. The grab area is everything below a 37-pixel strip, and the Close button sits 5
// pixels from the top and right.
TEST(CaptureFrame, OpensAt400By300WithTheGrabAreaBelowTheStrip)
{
    SCapture c;
    c.Show();
    CCapDlg* frame = c.OpenFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->size(), QSize(400, 300));
    EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(frame->windowType(), Qt::Tool) << "a part of its window, not one of its own in the panel";
    EXPECT_TRUE(frame->testAttribute(Qt::WA_TranslucentBackground));

    for (const QSize size : {QSize(400, 300), QSize(250, 180)}) {
        frame->resize(size);
        EXPECT_EQ(frame->InnerRect(),
                  QRect(frame->mapToGlobal(QPoint(0, 37)), QSize(size.width(), size.height() - 37)));
        const QRect close = frame->CloseButton()->geometry();
        EXPECT_EQ(close.top(), 5);
        EXPECT_EQ(size.width() - 1 - close.right(), 5);
        EXPECT_EQ(frame->CloseButton()->text(), QStringLiteral("Close"));
        EXPECT_EQ(frame->CaptureButton()->text(), QStringLiteral("Capture"));
    }

    // The strip and a rim of 5 pixels are the window; the area inside is a hole, so
    // the screen shows through it on a desktop without a compositor too.
    const QRegion shape = frame->mask();
    const int w = frame->width(), h = frame->height();
    // Boundary pairs of the mask. x 4 is rim and x 5 is hole, x w-5 is rim and x w-6 is hole, y 36
    // is strip and y 37 is hole, y h-6 is hole and y h-5 is rim. The rim is 5 pixels wide on the
    // left, right and bottom.
    const struct
    {
        QPoint at;
        bool window;
    } points[] = {{{w / 2, 20}, true},     {{w / 2, h / 2}, false}, {{4, h / 2}, true},  {{5, h / 2}, false},
                  {{w - 5, h / 2}, true},  {{w - 6, h / 2}, false}, {{w / 2, 36}, true}, {{w / 2, 37}, false},
                  {{w / 2, h - 6}, false}, {{w / 2, h - 5}, true}};
    for (const auto& p : points)
        EXPECT_EQ(shape.contains(p.at), p.window) << p.at.x() << "," << p.at.y();

    // Capture again raises the same frame; Close ends it and the next Capture makes a new one.
    QPointer<CCapDlg> first = frame;
    // Only hidden, not closed, so the next Capture must show this same object again.
    frame->hide();
    EXPECT_EQ(c.OpenFrame(), first.data());
    EXPECT_TRUE(first->isVisible());
    QTest::mouseClick(first->CloseButton(), Qt::LeftButton);
    // Close deletes the frame through deferred deletion, so the posted events are delivered before
    // checking that the QPointer is null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(c.OpenFrame(), nullptr);
}

// A press inside the frame moves it by the drag delta. A press 2 pixels inside the right edge
// resizes instead, here 50 pixels wider.
TEST(CaptureFrame, DraggingMovesAndTheEdgesSize)
{
    SCapture c;
    c.Show();
    CCapDlg* frame = c.OpenFrame();
    ASSERT_NE(frame, nullptr);
    frame->move(100, 100);
    const QRect start = frame->geometry();

    // Anywhere inside moves it.
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(frame, QPoint(230, 170));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(230, 170));
    EXPECT_EQ(frame->geometry(), start.translated(30, 20));

    // The right edge sizes it.
    const QRect moved = frame->geometry();
    // width - 2 lies within the right edge's sizing zone. Moving from there to width + 48 is a
    // 50-pixel drag.
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(moved.width() - 2, 150));
    QTest::mouseMove(frame, QPoint(moved.width() + 48, 150));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(moved.width() + 48, 150));
    EXPECT_EQ(frame->geometry(), moved.adjusted(0, 0, 50, 0));
}

// Capture hides the frame and grabs the area it covered. It emits pictureGrabbed with the image,
// shows that image and enables Save. A second grab through the same frame replaces the picture and
// drops its strokes.
TEST(CaptureFrame, AGrabbedPictureIsShownAndHandedOn)
{
    SCapture c;
    c.Show();
    c.grabber->picture = Filled({40, 30}, QColor(9, 99, 199));
    CCapDlg* frame = c.OpenFrame();
    ASSERT_NE(frame, nullptr);
    // Read before the click, since the frame hides itself once Capture is pressed.
    const QRect area = frame->InnerRect();
    QSignalSpy grabbed(c.window.data(), &CDlgCaptureView::pictureGrabbed);

    QTest::mouseClick(frame->CaptureButton(), Qt::LeftButton);
    EXPECT_FALSE(frame->isVisible()); // out of the way before the screen is read
    ASSERT_TRUE(grabbed.wait(5000));
    ASSERT_EQ(c.grabber->rects.size(), 1);
    EXPECT_EQ(c.grabber->rects.first(), area);
    EXPECT_EQ(grabbed.at(0).at(0).value<QImage>().size(), QSize(40, 30));
    EXPECT_EQ(c.View()->Image().size(), QSize(40, 30));
    EXPECT_EQ(c.View()->Image().pixelColor(5, 5), QColor(9, 99, 199));
    EXPECT_TRUE(c.window->Button(CDlgCaptureView::kSave)->isEnabled());

    // Grabbing twice replaces the first picture, and the strokes drawn on it.
    c.window->AddStroke({{1, 1}, {20, 20}}, 0, 3);
    c.grabber->picture = Filled({70, 50}, QColor(200, 10, 10));
    // The frame was only hidden by the grab, so Capture returns the same frame.
    EXPECT_EQ(c.OpenFrame(), frame);
    QTest::mouseClick(frame->CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(grabbed.wait(5000));
    EXPECT_EQ(c.View()->Image().size(), QSize(70, 50));
    EXPECT_TRUE(c.View()->Strokes().isEmpty());
}

// At height 37 the inner rect has zero height. No grab is asked for, the frame stays up and the
// old picture stays.
TEST(CaptureFrame, AnEmptyAreaGrabsNothing)
{
    SCapture c;
    c.Show();
    c.View()->SetImage(Filled({20, 20}, Qt::green));
    c.grabber->picture = Filled({40, 30}, Qt::blue);
    CCapDlg* frame = c.OpenFrame();
    ASSERT_NE(frame, nullptr);
    frame->resize(400, 37); // nothing below the strip
    QSignalSpy grabbed(c.window.data(), &CDlgCaptureView::pictureGrabbed);
    QTest::mouseClick(frame->CaptureButton(), Qt::LeftButton);
    // Lets any queued answer arrive before checking that none came.
    DrainEvents();
    EXPECT_TRUE(c.grabber->rects.isEmpty());
    EXPECT_EQ(grabbed.size(), 0);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(c.View()->Image().size(), QSize(20, 20));
}

// Unavailable and Failed each show their own box. A Grabbed answer with the fake's default null
// picture counts as a failure. A cancel shows nothing, and in every row the old picture stays.
TEST(CaptureFrame, AGrabThatFailsIsToldAndKeepsThePicture)
{
    struct SRow
    {
        const char* name;
        EResult result;
        const char* box; // null: nothing to tell
        const char* text;
    };
    const SRow rows[] = {
        {"desktop without screen capture", EResult::Unavailable, "captureUnavailable",
         "Screen capture is not available on this desktop."},
        {"grab failed", EResult::Failed, "captureFailed",
         "The screen could not be captured. Please try again."},
        {"no picture although grabbed", EResult::Grabbed, "captureFailed",
         "The screen could not be captured. Please try again."},
        {"the user cancelled the desktop's dialog", EResult::Cancelled, nullptr, nullptr},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SCapture c;
        c.Show();
        c.View()->SetImage(Filled({20, 20}, Qt::green));
        c.grabber->result = row.result;
        CCapDlg* frame = c.OpenFrame();
        ASSERT_NE(frame, nullptr);
        QSignalSpy grabbed(c.window.data(), &CDlgCaptureView::pictureGrabbed);
        QTest::mouseClick(frame->CaptureButton(), Qt::LeftButton);
        // Waits for the frame to finish the grab before checking the outcome.
        ASSERT_TRUE(WaitUntil([&] { return !frame->IsGrabbing(); }));
        DrainEvents();
        EXPECT_EQ(grabbed.size(), 0);
        EXPECT_EQ(c.View()->Image().size(), QSize(20, 20));
        if (row.box) {
            ASSERT_NE(c.Box(row.box), nullptr);
            EXPECT_EQ(c.Box(row.box)->Text(), QString::fromUtf8(row.text));
        } else {
            // Not even an unnamed box may appear for a cancel.
            EXPECT_EQ(c.window->findChild<DLG_UI::CDlgMessageBox*>(), nullptr);
        }
    }
}

// PlaceBeside puts the window's frame right after the other window's frame, top edges level. When
// that would run past the screen's available area, it is moved left until all of it shows.
TEST(CaptureWindow, PlacedBesideAnotherWindowAndKeptOnTheScreen)
{
    SCapture c;
    c.window->resize(400, 300);
    QWidget chat;
    chat.resize(300, 350);
    chat.move(10, 20);
    chat.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chat));
    c.window->PlaceBeside(&chat);
    EXPECT_EQ(c.window->frameGeometry().left(), chat.frameGeometry().right() + 1);
    EXPECT_EQ(c.window->frameGeometry().top(), chat.frameGeometry().top());

    // Too far right for the screen: pushed back so all of it shows.
    chat.move(chat.screen()->availableGeometry().right() - 300, 20);
    c.window->PlaceBeside(&chat);
    EXPECT_LE(c.window->frameGeometry().right(), chat.screen()->availableGeometry().right());
    EXPECT_EQ(c.window->frameGeometry().top(), chat.frameGeometry().top());
}

// Answer turns the portal's code and results into exactly one callback call. Only code 0 with a
// local file uri that loads as an image gives Grabbed with that image. Code 1 gives Cancelled;
// every other row gives Failed with a null image.
TEST(PortalScreenGrabber, AnswersAreReadAsThePortalGivesThem)
{
    TestDir dir;
    const QString picture = dir.Path(QStringLiteral("Screenshot.png"));
    ASSERT_TRUE(Filled({33, 22}, Qt::magenta).save(picture, "PNG"));
    const QString broken = dir.Write(QStringLiteral("broken.png"), "\x89PNG garbage");
    const QString fileUri = QUrl::fromLocalFile(picture).toString();
    struct SRow
    {
        const char* name;
        uint code;
        QString uri;
        EResult result;
        QSize size;
    };
    const SRow rows[] = {
        {"the picture", 0, fileUri, EResult::Grabbed, {33, 22}},
        {"cancelled by the user", 1, QString(), EResult::Cancelled, {0, 0}},
        {"ended otherwise", 2, fileUri, EResult::Failed, {0, 0}},
        {"no uri", 0, QString(), EResult::Failed, {0, 0}},
        {"not a local file", 0, QStringLiteral("https://example.invalid/a.png"), EResult::Failed, {0, 0}},
        {"a file that is no picture", 0, QUrl::fromLocalFile(broken).toString(), EResult::Failed, {0, 0}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        QVariantMap results;
        if (!row.uri.isEmpty())
            results.insert(QStringLiteral("uri"), row.uri);
        int calls = 0;
        // Answer calls back synchronously, so calls is checked right after it returns.
        DLG_UI::CPortalScreenGrabber::Answer(row.code, results, [&](const QImage& image, EResult result) {
            ++calls;
            EXPECT_EQ(result, row.result);
            EXPECT_EQ(image.size(), row.size);
        });
        EXPECT_EQ(calls, 1);
    }
}

// A connection under a name that was never connected is not usable. Grab still answers later from
// the event loop, with Unavailable.
TEST(PortalScreenGrabber, WithoutASessionBusItSaysUnavailableLater)
{
    DLG_UI::CPortalScreenGrabber grabber(QDBusConnection(QStringLiteral("orb-test-no-bus")));
    bool answered = false;
    EResult result = EResult::Grabbed;
    grabber.Grab(QRect(0, 0, 10, 10), [&](const QImage&, EResult r) {
        answered = true;
        result = r;
    });
    EXPECT_FALSE(answered); // never from inside Grab()
    ASSERT_TRUE(WaitUntil([&] { return answered; }));
    EXPECT_EQ(result, EResult::Unavailable);
}

// A real round trip over a private bus. The grabber calls Screenshot with interactive set and a
// non-empty handle_token, and takes the Response on the request path. Only the first Response of a
// request counts.
TEST(PortalScreenGrabber, AsksThePortalAndReadsItsAnswer)
{
    TestDir dir;
    const QString picture = dir.Path(QStringLiteral("Screenshot from the desktop.png"));
    ASSERT_TRUE(Filled({48, 36}, Qt::cyan).save(picture, "PNG"));
    struct SRow
    {
        const char* name;
        bool ownPath; // the portal answers with an object path of its own
        uint code;
        EResult result;
        QSize size;
    };
    const SRow rows[] = {
        {"the picture", false, 0, EResult::Grabbed, {48, 36}},
        {"the picture from an older portal", true, 0, EResult::Grabbed, {48, 36}},
        {"the user cancelled", false, 1, EResult::Cancelled, {0, 0}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        PrivateSessionBus bus;
        ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
        FakeScreenshotPortal portal(bus.Connect());
        ASSERT_TRUE(portal.Register());
        if (row.ownPath)
            portal.ownPath = QStringLiteral("/org/freedesktop/portal/desktop/request/other/r7");
        DLG_UI::CPortalScreenGrabber grabber(bus.Connect());
        int answers = 0;
        QImage got;
        EResult result = EResult::Failed;
        grabber.Grab(QRect(10, 10, 100, 80), [&](const QImage& image, EResult r) {
            ++answers;
            got = image;
            result = r;
        });
        ASSERT_TRUE(WaitUntil([&] { return !portal.options.isEmpty(); }));
        EXPECT_EQ(portal.options.first().value(QStringLiteral("interactive")), QVariant(true));
        EXPECT_FALSE(portal.options.first().value(QStringLiteral("handle_token")).toString().isEmpty());
        const QVariantMap results = {{QStringLiteral("uri"), QUrl::fromLocalFile(picture).toString()}};
        if (row.ownPath) {
            // Heard only once the grabber has read the call's reply: said until it is.
            ASSERT_TRUE(WaitUntil([&] {
                // Respond is repeated on every poll because a Response sent before the grabber
                // listens on this path is lost.
                portal.Respond(row.code, results);
                return answers > 0;
            }));
        } else {
            // Said before the reply is read: the grabber already listens.
            portal.Respond(row.code, results);
            ASSERT_TRUE(WaitUntil([&] { return answers > 0; }));
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(got.size(), row.size);
        // A second response of the same request changes nothing.
        portal.Respond(0, results);
        DrainEvents();
        EXPECT_EQ(answers, 1);
    }
}

// A bus where no portal service is registered: the call cannot reach Screenshot and the grabber
// reports Unavailable.
TEST(PortalScreenGrabber, ABusWithoutThePortalSaysUnavailable)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    DLG_UI::CPortalScreenGrabber grabber(bus.Connect());
    bool answered = false;
    EResult result = EResult::Grabbed;
    grabber.Grab(QRect(0, 0, 10, 10), [&](const QImage&, EResult r) {
        answered = true;
        result = r;
    });
    ASSERT_TRUE(WaitUntil([&] { return answered; }));
    EXPECT_EQ(result, EResult::Unavailable);
}

#include "test_capture_window.moc"
