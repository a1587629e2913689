/*
 * Shows a CSipCall in a fixed-size window and lets the user answer, mute or hang up. The
 * constructor wires the buttons to the call and the call's signals back to Refresh, Ring, showing
 * and closing. m_pCall is a QPointer, so every use checks it. Closing or Escape only hangs up
 * until the call emits closed. That sets m_bOver, after which the window really closes and is
 * deleted.
 */
#include "CDlgSipStart.h"

#include "CDlgMessageBox.h"
#include "CSoundPlayer.h"
#include "app/CMainData.h"
#include "integrations/CSipCall.h"
#include "resources/CImageFolders.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {

constexpr int kPhotoSide = 96;

// Drawn when the picture file is missing too: a grey head and shoulders.
QPixmap DrawnPerson(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(QColor(0xE8, 0xEC, 0xF0));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xA8, 0xB2, 0xBC));
    // With side 96 the body starts at 55.68 and would end at 113.28, so the bitmap cuts it off
    // into shoulders.
    painter.drawEllipse(QRectF(side * 0.32, side * 0.16, side * 0.36, side * 0.36));
    painter.drawEllipse(QRectF(side * 0.16, side * 0.58, side * 0.68, side * 0.6));
    return pixmap;
}

} // namespace

CDlgSipStart::CDlgSipStart(const CMainData& data, CSipCall& call, QWidget* parent)
    : QDialog(parent), m_data(data), m_pCall(&call)
{
    setObjectName(QStringLiteral("CDlgSipStart"));
    setWindowTitle(data.Text(QStringLiteral("VOICETALK")));
    setAttribute(Qt::WA_DeleteOnClose);
    // Fixed at 300x300, the square the background image is stretched over.
    setFixedSize(kSide, kSide);
    const CImageFolders images(data.ProgramDir());
    // A missing file leaves m_background null, and paintEvent then draws a gradient instead.
    m_background.load(images.Path(CImageFolders::VoiceNoti, QStringLiteral("noti_background.png")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 20, 16, 16);
    m_pPhoto = new QLabel(this);
    m_pPhoto->setFixedSize(kPhotoSide, kPhotoSide);
    m_pPhoto->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pPhoto, 0, Qt::AlignHCenter);
    m_pName = new QLabel(this);
    m_pName->setAlignment(Qt::AlignCenter);
    m_pName->setTextFormat(Qt::PlainText);
    QFont bold = m_pName->font();
    bold.setBold(true);
    m_pName->setFont(bold);
    layout->addWidget(m_pName);
    m_pState = new QLabel(this);
    m_pState->setAlignment(Qt::AlignCenter);
    m_pState->setObjectName(QStringLiteral("state"));
    layout->addWidget(m_pState);
    m_pTime = new QLabel(this);
    m_pTime->setAlignment(Qt::AlignCenter);
    m_pTime->setObjectName(QStringLiteral("time"));
    layout->addWidget(m_pTime);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    m_pAnswer = new QPushButton(data.Text(QStringLiteral("VOICETALK_ANSWER")), this);
    m_pAnswer->setObjectName(QStringLiteral("command:%1").arg(kAnswerCommand));
    m_pMute = new QPushButton(data.Text(QStringLiteral("VOICETALK_MUTE")), this);
    m_pMute->setObjectName(QStringLiteral("mute"));
    m_pMute->setCheckable(true);
    m_pHangUp = new QPushButton(QStringLiteral("Cancle"), this);
    m_pHangUp->setObjectName(QStringLiteral("command:%1").arg(kHangUpCommand));
    buttons->addWidget(m_pAnswer);
    buttons->addWidget(m_pMute);
    buttons->addWidget(m_pHangUp);
    layout->addLayout(buttons);

    // Who the other side is.
    if (const TreeCtrlItem* peer = data.m_directory.FindUser(call.PeerKey()))
        m_pName->setText(peer->NAME);
    // An unknown peer key leaves the name empty, and the photo starts as the fallback picture
    // until SetPhoto gets bytes.
    SetPhoto({});

    connect(m_pAnswer, &QPushButton::clicked, this, [this] {
        // Once the call object is gone, m_pCall reads null and the buttons do nothing.
        if (m_pCall)
            m_pCall->Answer();
    });
    connect(m_pHangUp, &QPushButton::clicked, this, [this] {
        if (m_pCall)
            m_pCall->HangUp();
    });
    connect(m_pMute, &QPushButton::toggled, this, [this](bool on) {
        // Mute reaches the phone only when the call has one; otherwise the toggle changes just the
        // button.
        if (m_pCall && m_pCall->Phone())
            m_pCall->Phone()->SetMute(on);
    });
    connect(&call, &CSipCall::ring, this, &CDlgSipStart::Ring);
    connect(&call, &CSipCall::changed, this, &CDlgSipStart::Refresh);
    connect(&call, &CSipCall::secondsChanged, this, &CDlgSipStart::Refresh);
    connect(&call, &CSipCall::incomingRinging, this, [this] {
        // The size is set again before an incoming call is shown, then the window is raised and
        // activated so it comes to the front.
        setFixedSize(kSide, kSide);
        show();
        raise();
        activateWindow();
    });
    connect(&call, &CSipCall::refused, this, [this](const QString& text) {
        // The box's parent is this dialog's parent, not the dialog, so it does not go when the
        // call window is deleted.
        CDlgMessageBox::Tell(m_data, text, QStringLiteral("VOICETALK"), QStringLiteral("sipRefused"),
                             parentWidget());
    });
    connect(&call, &CSipCall::hideRequested, this, &QWidget::hide);
    connect(&call, &CSipCall::closed, this, [this] {
        // m_bOver is set before close() so that closeEvent lets the close through instead of
        // hanging up again.
        m_bOver = true;
        close();
    });
    Refresh();
}

CDlgSipStart::~CDlgSipStart() = default;

void CDlgSipStart::SetPhoto(const QByteArray& bytes)
{
    QPixmap photo;
    if (!bytes.isEmpty())
        photo.loadFromData(bytes);
    // Fallback order: the given bytes, then one.png from the VoiceNoti folder, then the drawn
    // figure. Bytes that do not decode count as missing.
    if (photo.isNull())
        photo.load(
            CImageFolders(m_data.ProgramDir()).Path(CImageFolders::VoiceNoti, QStringLiteral("one.png")));
    if (photo.isNull())
        photo = DrawnPerson(kPhotoSide);
    // Scaled to fit the 96-pixel square with its aspect kept, so a non-square photo leaves empty
    // bands.
    m_pPhoto->setPixmap(photo.scaled(kPhotoSide, kPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void CDlgSipStart::Refresh()
{
    if (!m_pCall)
        return;
    const bool calling = m_pCall->Direction() == CSipCall::kCalling;
    // An answered call counts as talking even before it is connected, so the state and timer
    // switch at once.
    const bool talking = m_pCall->IsConnected() || m_pCall->IsAnswered();
    // An outgoing call not yet talking shows TOVOICETALK, an incoming one FROMVOICETALK, and
    // either shows VOICETALKING once talking.
    m_pState->setText(m_data.Text(talking   ? QStringLiteral("VOICETALKING")
                                  : calling ? QStringLiteral("TOVOICETALK")
                                            : QStringLiteral("FROMVOICETALK")));
    m_pTime->setText(talking ? CSipCall::TimeText(m_pCall->Seconds()) : QString());
    // The callee answers; once answered the button goes.
    m_pAnswer->setVisible(!calling && !m_pCall->IsAnswered() && !m_pCall->IsConnected());
    // Shown and enabled are separate: the button can be visible yet disabled while CanAnswer() is
    // false.
    m_pAnswer->setEnabled(m_pCall->CanAnswer());
    m_pMute->setEnabled(m_pCall->IsConnected());
}

void CDlgSipStart::Ring(bool out)
{
    // out picks ringout.wav, otherwise ringin.wav, both directly under the program directory.
    const QString path =
        m_data.ProgramDir() + (out ? QStringLiteral("/ringout.wav") : QStringLiteral("/ringin.wav"));
    // A player set with SetSoundPlayer replaces the shared CSoundPlayer entirely.
    if (m_play)
        m_play(path);
    else
        CSoundPlayer::Instance().Play(path);
}

void CDlgSipStart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_background.isNull()) {
        painter.drawPixmap(rect(), m_background);
        return;
    }
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0xF4, 0xF8, 0xFC));
    gradient.setColorAt(1, QColor(0xDD, 0xE7, 0xF1));
    painter.fillRect(rect(), gradient);
}

void CDlgSipStart::closeEvent(QCloseEvent* event)
{
    // Closing the window is hanging up; it goes once the call is over.
    if (!m_bOver && m_pCall && !m_pCall->IsClosed()) {
        // Ignored while the call lives, so the window stays up until the call's closed signal
        // arrives.
        event->ignore();
        m_pCall->HangUp();
        return;
    }
    // Once the call is over, or with no call left, the normal close runs and WA_DeleteOnClose
    // deletes the window.
    QDialog::closeEvent(event);
}

void CDlgSipStart::reject()
{
    // Escape hangs up as the button does.
    if (!m_bOver && m_pCall && !m_pCall->IsClosed()) {
        m_pCall->HangUp();
        return;
    }
    QDialog::reject();
}

} // namespace DLG_UI
