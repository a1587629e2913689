/*
 * A top-level window that shows a screen capture and the strokes drawn on it, with a row of image
 * buttons, a hint line and a CImageScrollView that holds the picture. Capture opens a CCapDlg
 * frame, made once and reused, whose grabbed picture goes into the view and out through
 * pictureGrabbed. Save writes the rendered picture to a place the user chooses, Send as file
 * writes it into the capture folder and emits its path, and Clear wipes the strokes. The clock,
 * the save dialog and the colour dialog are reached through function members set in the
 * constructor. Save and Send as file are enabled only while the view holds a picture.
 */
#include "CDlgCaptureView.h"

#include "CCapDlg.h"
#include "CDlgMessageBox.h"
#include "CImageButton.h"
#include "CImageScrollView.h"
#include "app/CMainData.h"
#include "resources/CImageFolders.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

namespace DLG_UI {

namespace {
// Button strip sizes in pixels: the top edge, the height (also the colour button's width), the gap
// between buttons and the left margin.
constexpr int kButtonTop = 4;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 6;
constexpr int kMargin = 8;
} // namespace

// Qt::Window makes this a window of its own even though it has a parent. The settle delay starts
// at CCapDlg's default and is handed to the frame when the frame is made.
CDlgCaptureView::CDlgCaptureView(const CMainData& data, QWidget* parent)
    : QWidget(parent, Qt::Window), m_data(data), m_nSettleMs(CCapDlg::kDefaultSettleMs)
{
    setObjectName(QStringLiteral("captureView"));
    setWindowTitle(data.Text(QStringLiteral("CAPTURE_IMAGE600")) + u' ' +
                   data.Text(QStringLiteral("CAPTURE_IMAGE615")));
    QPalette back = palette();
    back.setColor(QPalette::Window, QColor(225, 225, 225));
    setPalette(back);
    setAutoFillBackground(true);
    setMinimumSize(360, 200);

    struct SButton
    {
        EButton id;
        const char* name;
        const char* caption;
        const char* image; // the three files are <image>-off, -cursor, -in
    };
    const SButton buttons[] = {
        {kCapture, "capture", "Capture", "capture"},
        {kSave, "save", "Save", "download"},
        {kFileSend, "fileSend", "FileSend", "[save]capture"},
        {kClear, "clear", "Clear", "clean"},
    };
    // The order of this table, followed by the colour button, is the left-to-right order that
    // Layout uses.
    for (const SButton& b : buttons) {
        const QString stem = QString::fromLatin1(b.image);
        const auto image = [&](const char* state) {
            return data.ImagePath(CImageFolders::CaptureView, stem + QString::fromLatin1(state));
        };
        auto* button = new CImageButton(image("-off.png"), image("-cursor.png"), image("-in.png"), this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(QString::fromLatin1(b.caption));
        button->SetCaptionBeside(true);
        m_buttons.append({b.id, button});
    }
    // Button looks up the entries just appended, so these connects must come after the loop.
    connect(Button(kCapture), &QAbstractButton::clicked, this, &CDlgCaptureView::OpenCaptureFrame);
    connect(Button(kSave), &QAbstractButton::clicked, this, &CDlgCaptureView::Save);
    connect(Button(kFileSend), &QAbstractButton::clicked, this, &CDlgCaptureView::SendAsFile);
    connect(Button(kClear), &QAbstractButton::clicked, this, &CDlgCaptureView::Clear);

    m_pColour = new QToolButton(this);
    m_pColour->setObjectName(QStringLiteral("penColour"));
    m_pColour->setToolTip(data.Text(QStringLiteral("CAPTURE_COLOR")));
    m_pColour->setAccessibleName(m_pColour->toolTip());
    m_pColour->setAutoRaise(true);
    m_pColour->setIconSize(QSize(16, 16));
    // The colour button joins m_buttons so that Layout places it after the image buttons as a
    // square.
    m_buttons.append({kColour, m_pColour});
    connect(m_pColour, &QToolButton::clicked, this, &CDlgCaptureView::ChooseColour);

    m_pHint = new QLabel(data.Text(QStringLiteral("CAPTURE_IMAGE604")), this);
    m_pHint->setObjectName(QStringLiteral("hint"));

    m_pView = new CImageScrollView(this);
    m_pView->setObjectName(QStringLiteral("imageView"));
    m_pView->SetEmptyText(data.Text(QStringLiteral("CAPTURE_IMAGE616")));
    connect(m_pView, &CImageScrollView::strokeDrawn, this, &CDlgCaptureView::strokeDrawn);
    connect(m_pView, &CImageScrollView::pictureChanged, this, &CDlgCaptureView::PictureChanged);

    // Every member draws in a colour of his own, picked at random until he picks one.
    QRandomGenerator* random = QRandomGenerator::global();
    SetPenColor(QColor(random->bounded(1, 256), random->bounded(1, 256), random->bounded(1, 256)));

    // File-name timestamps come from here.
    m_clock = [] { return QDateTime::currentDateTime(); };
    // Opens a save dialog in the last save folder, limited to PNG, with the suggested name filled
    // in. Cancelling returns an empty string, which Save treats as no save.
    m_chooseSavePath = [this](const QString& name) {
        QFileDialog dialog(this, m_data.Text(QStringLiteral("SAVE")), m_strSaveFolder,
                           QStringLiteral("*.png"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("png"));
        dialog.selectFile(name);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    // An invalid colour comes back when the dialog is cancelled.
    m_chooseColour = [this](const QColor& current) {
        return QColorDialog::getColor(current, this, m_data.Text(QStringLiteral("CAPTURE_COLOR")));
    };
    resize(560, 480);
    // Runs once so that Save and Send as file start out disabled while the view has no picture.
    PictureChanged();
}

QAbstractButton* CDlgCaptureView::Button(EButton id) const
{
    // A linear search; returns nullptr for an id that was never added.
    for (const auto& [buttonId, button] : m_buttons)
        if (buttonId == id)
            return button;
    return nullptr;
}

QString CDlgCaptureView::CaptureName(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // Zero-padded as Capture_YYYY-MM-DD hhmmss so that names sort by time; two captures in the
    // same second get the same name.
    return QString::asprintf("Capture_%04d-%02d-%02d %02d%02d%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

void CDlgCaptureView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CDlgCaptureView::Layout()
{
    // Buttons are laid left to right from the margin. If the first button is 70 wide, it spans 8
    // to 78 and the next starts at 84.
    int x = kMargin;
    for (const auto& [id, button] : m_buttons) {
        const int width = id == kColour ? kButtonHeight : button->sizeHint().width();
        button->setGeometry(x, kButtonTop, width, kButtonHeight);
        x += width + kButtonGap;
    }
    // The hint fills the gap between the bottom of the button strip and kViewTop, spanning the
    // window less the margins.
    m_pHint->setGeometry(kMargin, kButtonTop + kButtonHeight, width() - 2 * kMargin,
                         kViewTop - kButtonTop - kButtonHeight);
    // Below the buttons, to the bottom of the window.
    m_pView->setGeometry(0, kViewTop, width(), std::max(0, height() - kViewTop));
}

void CDlgCaptureView::PictureChanged()
{
    // A null image means there is nothing to save or send.
    const bool picture = !m_pView->Image().isNull();
    Button(kSave)->setEnabled(picture);
    Button(kFileSend)->setEnabled(picture);
}

bool CDlgCaptureView::ShowPicture(const QString& path)
{
    return m_pView->LoadFile(path);
}

void CDlgCaptureView::AddStroke(const QList<QPoint>& points, quint32 pen1, quint16 pen2)
{
    m_pView->AddStroke(points, pen1, pen2);
}

void CDlgCaptureView::ClearStrokes()
{
    m_pView->ClearStrokes();
}

void CDlgCaptureView::SetPenColor(const QColor& colour)
{
    m_pView->SetPenColor(colour);
    ShowColour();
}

QColor CDlgCaptureView::PenColor() const
{
    return m_pView->PenColor();
}

void CDlgCaptureView::ShowColour()
{
    // A 16 by 16 swatch of the pen colour with a grey border; the painter's scope ends it before
    // the pixmap becomes the icon.
    QPixmap swatch(16, 16);
    swatch.fill(m_pView->PenColor());
    {
        QPainter painter(&swatch);
        painter.setPen(QColor(80, 80, 80));
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    }
    m_pColour->setIcon(QIcon(swatch));
}

void CDlgCaptureView::ChooseColour()
{
    // With no chooser set the colour stays as it is, and an invalid answer such as a cancel leaves
    // it unchanged too.
    const QColor colour = m_chooseColour ? m_chooseColour(PenColor()) : QColor();
    if (colour.isValid())
        SetPenColor(colour);
}

void CDlgCaptureView::PlaceBeside(QWidget* other)
{
    // Does nothing when there is no other window.
    if (!other)
        return;
    const QRect beside = other->frameGeometry();
    QRect frame = frameGeometry();
    // Starts with this frame's top-left just to the right of the other frame, level with its top.
    frame.moveTopLeft(QPoint(beside.right() + 1, beside.top()));
    QScreen* screen = other->screen();
    if (screen) {
        // Kept on that screen: pushed back in from the right or bottom edge.
        const QRect area = screen->availableGeometry();
        // Example: an available area 0 to 1919 wide, a frame 400 wide and the other window's right
        // edge at 1700: a left edge of 1701 is pulled back to 1520. The max keeps a frame wider
        // than the screen at the left edge.
        frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
        frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    }
    move(frame.topLeft());
}

void CDlgCaptureView::OpenCaptureFrame()
{
    // An existing frame is brought forward instead of being made again; during a grab the call is
    // ignored.
    if (m_pFrame) {
        if (m_pFrame->IsGrabbing())
            return;
        m_pFrame->show();
        m_pFrame->raise();
        m_pFrame->activateWindow();
        return;
    }
    // The grabber is made once and kept for any later frames.
    if (!m_grabber)
        m_grabber = IScreenGrabber::ForThisDesktop();
    m_pFrame = new CCapDlg(m_data, m_grabber, this);
    m_pFrame->SetSettleDelay(m_nSettleMs);
    // A grabbed picture replaces the one in the view and is passed on to listeners.
    connect(m_pFrame, &CCapDlg::pictureGrabbed, this, [this](const QImage& picture) {
        m_pView->SetImage(picture);
        emit pictureGrabbed(picture);
    });
    // An unavailable grabber gets its own message; every other failure gets the general one.
    connect(m_pFrame, &CCapDlg::grabFailed, this, [this](IScreenGrabber::EResult result) {
        if (result == IScreenGrabber::EResult::Unavailable)
            Tell(m_data.Text(QStringLiteral("CAPTURE_UNAVAILABLE")), QStringLiteral("captureUnavailable"));
        else
            Tell(m_data.Text(QStringLiteral("CAPTURE_FAILED")), QStringLiteral("captureFailed"));
    });
    // In the middle of the screen this window is on.
    if (QScreen* screen = this->screen()) {
        // The frame is placed only when it is made; later openings reuse its position.
        QRect frame(QPoint(), m_pFrame->size());
        frame.moveCenter(screen->availableGeometry().center());
        m_pFrame->move(frame.topLeft());
    }
    m_pFrame->show();
    m_pFrame->raise();
}

void CDlgCaptureView::Save()
{
    const QImage picture = m_pView->Rendered();
    // Nothing happens when there is no picture or no chooser.
    if (picture.isNull() || !m_chooseSavePath)
        return;
    // The dialog suggests a timestamped name; an empty answer means the user cancelled.
    QString path = m_chooseSavePath(CaptureName(m_clock()));
    if (path.isEmpty())
        return;
    // A name with no suffix gets .png; a name with another suffix is kept but is still written as
    // PNG.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    // A failed write is reported with the path in native separators.
    if (!picture.save(path, "PNG"))
        Tell(m_data.Text(QStringLiteral("CAPTURE_SAVEFAIL")).arg(QDir::toNativeSeparators(path)),
             QStringLiteral("saveFailed"));
}

void CDlgCaptureView::SendAsFile()
{
    const QImage picture = m_pView->Rendered();
    if (picture.isNull())
        return;
    // Written into the capture folder under a timestamped name, without asking the user.
    const QString path = QDir(m_strCaptureFolder).filePath(CaptureName(m_clock()) + QStringLiteral(".png"));
    // An unset folder, a folder that cannot be created or a failed write all end in the
    // save-failed message, and no signal is sent.
    if (m_strCaptureFolder.isEmpty() || !QDir().mkpath(m_strCaptureFolder) || !picture.save(path, "PNG")) {
        Tell(m_data.Text(QStringLiteral("CAPTURE_SAVEFAIL")).arg(QDir::toNativeSeparators(path)),
             QStringLiteral("saveFailed"));
        return;
    }
    // Only a file that was written is announced.
    emit sendAsFile(path);
}

void CDlgCaptureView::Clear()
{
    // Only the local strokes are cleared here; clearClicked lets other code act on the clear.
    m_pView->ClearStrokes();
    emit clearClicked();
}

void CDlgCaptureView::Tell(const QString& text, const QString& objectName)
{
    // Shown as a message box titled by the MESSENGER text and owned by this window.
    CDlgMessageBox::Tell(m_data, text, QStringLiteral("MESSENGER"), objectName, this);
}

} // namespace DLG_UI
