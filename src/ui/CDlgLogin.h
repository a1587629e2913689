#pragma once

#include "app/STimings.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

class CMainData;
class CImageButton;
class QCheckBox;
class QLabel;
class QLineEdit;

namespace DLG_UI {

// The login pane: server, ID and password, the Login button, automatic login, the
// logo and the small animation that runs while the login is under way.
class CDlgLogin : public QWidget
{
    Q_OBJECT
public:
    CDlgLogin(CMainData& data, const STimings& timings, QWidget* parent = nullptr);

    // Fills the fields from the settings; with automatic login on, presses Login.
    void Open();
    void PressLogin();
    // The cursor goes to the first field still empty (server, ID, password), else to
    // the password.
    void FocusFirstEmpty();
    // Back to the pane after a sign-out or a refused login: the password typed does not
    // wait in it for the next person at the desk, unless automatic login keeps it.
    void ForgetTypedPassword();
    void StartAnimation();
    void StopAnimation();
    bool IsAnimating() const { return m_stepTimer.isActive(); }
    int AnimationFrame() const { return m_nFrame; }
    // The label's text, and whether automatic login can be offered at all: without a
    // secret store the box is off and greyed and the pane says why.
    void SetAutoLoginLabel();

    QLineEdit* ServerEdit() const { return m_pServer; }
    QLineEdit* IdEdit() const { return m_pId; }
    QLineEdit* PasswordEdit() const { return m_pPassword; }
    QCheckBox* AutoLoginBox() const { return m_pAutoLogin; }
    QLabel* AutoLoginLabel() const { return m_pAutoLoginLabel; }
    // Why automatic login is not offered; hidden when it is.
    QLabel* NoSecretStoreNote() const { return m_pNoSecretStore; }
    CImageButton* LoginButton() const { return m_pLogin; }

signals:
    void loginRequested(const QString& id, const QString& password, const QString& server, bool autoLogin);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    CMainData& m_data;
    QLineEdit* m_pServer;
    QLineEdit* m_pId;
    QLineEdit* m_pPassword;
    CImageButton* m_pLogin;
    QCheckBox* m_pAutoLogin;
    QLabel* m_pAutoLoginLabel;
    QLabel* m_pNoSecretStore;
    QPixmap m_logo;
    QPixmap m_frames[10];
    QTimer m_stepTimer;
    QTimer m_limitTimer;
    int m_nFrame = 0;
};

} // namespace DLG_UI
