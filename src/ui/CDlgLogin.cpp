/*
 * Lays out the login pane at fixed positions: server, id and password fields, an image login
 * button, an auto-login check box with a clickable label, and a note shown when passwords cannot
 * be stored. Open fills the fields from the settings and may press login at once. PressLogin emits
 * loginRequested with the typed values, and the busy animation runs through StartAnimation and
 * StopAnimation. The animation is ten frame images cycled by one timer and cut off by a
 * single-shot second timer, while paintEvent draws the logo and the current frame.
 */
#include "CDlgLogin.h"

#include "CImageButton.h"
#include "app/CMainData.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace DLG_UI {

namespace {

// The fields and the login button all share this size, and Place centres them using this width.
constexpr int kFieldWidth = 241;
constexpr int kFieldHeight = 36;

QLineEdit* MakeField(QWidget* parent, const QString& placeholder)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setFixedSize(kFieldWidth, kFieldHeight);
    edit->setTextMargins(10, 0, 2, 0);
    return edit;
}

} // namespace

CDlgLogin::CDlgLogin(CMainData& data, const STimings& timings, QWidget* parent)
    : QWidget(parent), m_data(data)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(192, 216, 234));
    setPalette(palette);

    m_pServer = MakeField(this, data.Text(QStringLiteral("INPUTDOMAIN")));
    m_pId = MakeField(this, data.Text(QStringLiteral("INPUTID")));
    m_pPassword = MakeField(this, data.Text(QStringLiteral("INPUTPASSWORD")));
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pServer->setObjectName(QStringLiteral("server"));
    m_pId->setObjectName(QStringLiteral("id"));
    m_pPassword->setObjectName(QStringLiteral("password"));

    const auto image = [&data](const char* name) {
        return data.ImagePath(CImageFolders::LoginView, QString::fromUtf8(name));
    };
    m_pLogin = new CImageButton(image("login button.png"), image("login button(put).png"),
                                image("login button(in).png"), this);
    m_pLogin->setText(data.Text(QStringLiteral("LOGIN")));
    m_pLogin->setFixedSize(kFieldWidth, kFieldHeight);
    connect(m_pLogin, &QAbstractButton::clicked, this, &CDlgLogin::PressLogin);

    m_pAutoLogin = new QCheckBox(this);
    m_pAutoLoginLabel = new QLabel(this);
    m_pAutoLoginLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_pAutoLoginLabel->installEventFilter(this); // a click on the label toggles the box
    m_pNoSecretStore = new QLabel(this);
    m_pNoSecretStore->setObjectName(QStringLiteral("noSecretStore"));
    m_pNoSecretStore->setTextFormat(Qt::PlainText);
    m_pNoSecretStore->setWordWrap(true);
    m_pNoSecretStore->setFixedWidth(kFieldWidth);
    m_pNoSecretStore->setStyleSheet(QStringLiteral("color: #5a1a00; background: transparent;"));
    SetAutoLoginLabel();

    m_logo = QPixmap(image("rogo.png"));
    // The frames load from load-1.png to load-10.png. A missing file gives a null pixmap, which
    // paintEvent skips.
    for (int i = 0; i < 10; ++i)
        m_frames[i] =
            QPixmap(data.ImagePath(CImageFolders::LoginView, QStringLiteral("load-%1.png").arg(i + 1)));
    m_stepTimer.setInterval(timings.loginAnimationStepMs);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] {
        // The frame index wraps after the tenth frame, matching the ten entries of m_frames.
        m_nFrame = (m_nFrame + 1) % 10;
        update();
    });
    m_limitTimer.setSingleShot(true);
    m_limitTimer.setInterval(timings.loginAnimationLimitMs);
    connect(&m_limitTimer, &QTimer::timeout, this, &CDlgLogin::StopAnimation); // the login itself goes on
    Place();
}

void CDlgLogin::SetAutoLoginLabel()
{
    m_pAutoLoginLabel->setText(m_data.Text(QStringLiteral("AUTOLOGIN")));
    m_pAutoLoginLabel->adjustSize();
    // When passwords cannot be stored, auto-login is unchecked and disabled and the note explains
    // why. When they can, the tooltips and the note are emptied and the note is hidden.
    const bool offered = m_data.m_setting.CanSavePassword();
    if (!offered)
        m_pAutoLogin->setChecked(false);
    m_pAutoLogin->setEnabled(offered);
    m_pAutoLoginLabel->setEnabled(offered);
    const QString why = offered ? QString() : m_data.Text(QStringLiteral("AUTOLOGIN_NO_SECRET_STORE"));
    m_pAutoLogin->setToolTip(why);
    m_pAutoLoginLabel->setToolTip(why);
    m_pNoSecretStore->setText(why);
    m_pNoSecretStore->adjustSize();
    m_pNoSecretStore->setVisible(!offered);
}

void CDlgLogin::Open()
{
    const CMainSetting& setting = m_data.m_setting;
    m_pId->setText(setting.m_strId);
    // Without a secret store a password can only have come from the settings file of
    // an earlier version: it is offered in the field once, for this login.
    const bool offered = setting.CanSavePassword();
    // With a store and auto-login off, the field stays empty; without a store, the saved password
    // is filled in.
    m_pPassword->setText(setting.m_bAutoLogin || !offered ? setting.m_strPass : QString());
    m_pServer->setText(setting.m_strDomain);
    m_pAutoLogin->setChecked(setting.m_bAutoLogin);
    SetAutoLoginLabel();
    FocusFirstEmpty();
    // Login starts at once only if auto-login is on and a password can be stored; otherwise the
    // user presses it.
    if (setting.m_bAutoLogin && offered)
        PressLogin();
}

void CDlgLogin::ForgetTypedPassword()
{
    const CMainSetting& setting = m_data.m_setting;
    // The password is kept only when it will be used for auto-login; otherwise it is cleared.
    if (!(setting.m_bAutoLogin && setting.CanSavePassword()))
        m_pPassword->clear();
}

void CDlgLogin::FocusFirstEmpty()
{
    for (QLineEdit* field : {m_pServer, m_pId, m_pPassword})
        if (field->text().trimmed().isEmpty()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    m_pPassword->setFocus(Qt::OtherFocusReason);
    m_pPassword->selectAll();
}

void CDlgLogin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FocusFirstEmpty();
}

void CDlgLogin::PressLogin()
{
    // The store may have failed since the pane was shown.
    SetAutoLoginLabel();
    // Only the server is trimmed; the id and password are sent exactly as typed.
    emit loginRequested(m_pId->text(), m_pPassword->text(), m_pServer->text().trimmed(),
                        m_pAutoLogin->isChecked());
}

void CDlgLogin::StartAnimation()
{
    m_nFrame = 0;
    m_stepTimer.start();
    m_limitTimer.start();
    update();
}

void CDlgLogin::StopAnimation()
{
    m_stepTimer.stop();
    m_limitTimer.stop();
    update();
}

void CDlgLogin::Place()
{
    // For example, at width 400: x = (400 - 241) / 2 = 79, so the fields span 79 to 320.
    const int x = (width() - kFieldWidth) / 2;
    m_pServer->move(x, 230);
    m_pId->move(x, 265);
    m_pPassword->move(x, 300);
    m_pLogin->move(x, 339);
    const int right = x + kFieldWidth;
    m_pAutoLogin->move(right - 10, 385);
    // The label's right end stays near the box: a label wider than 80 moves left by the excess, so
    // a width of 100 places it at right - 110.
    m_pAutoLoginLabel->move(right - 90 - qMax(0, m_pAutoLoginLabel->width() - 80), 390);
    m_pNoSecretStore->move(x, 412);
}

void CDlgLogin::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Place();
}

void CDlgLogin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int middle = width() / 2;
    if (!m_logo.isNull())
        painter.drawPixmap(QRect(middle - 117, 120, 235, 82), m_logo);
    // A frame is drawn only while the step timer runs, so the update in StopAnimation removes it.
    // It sits just right of the login button, since half the field width is about 120.
    if (m_stepTimer.isActive() && !m_frames[m_nFrame].isNull())
        painter.drawPixmap(QRect(middle + 126, 344, 20, 20), m_frames[m_nFrame]);
}

void CDlgLogin::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        PressLogin();
        return;
    case Qt::Key_Escape:
        return; // the pane stays
    default:
        QWidget::keyPressEvent(event);
    }
}

bool CDlgLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pAutoLoginLabel && event->type() == QEvent::MouseButtonRelease) {
        // When the box is disabled, a click on the label toggles nothing but is still consumed.
        if (m_pAutoLogin->isEnabled())
            m_pAutoLogin->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace DLG_UI
