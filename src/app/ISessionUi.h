#pragma once

#include <QString>

#include <functional>

namespace COM_SOCKET {
struct SCertificateInfo;
}

// What the session needs from the windows. The main window implements it; tests
// use a recording fake.
class ISessionUi
{
public:
    virtual ~ISessionUi() = default;

    // The modal message box with a language text and a caption text (both keys).
    virtual void ShowMessage(const QString& textKey, const QString& captionKey) = 0;
    virtual void StartLoginAnimation() = 0;
    virtual void StopLoginAnimation() = 0;
    // Logged out: the login pane is shown again.
    virtual void ShowLoginPane() = 0;
    // The directory is complete: create the main pane, or refresh it when it exists.
    virtual void ShowMainPane(bool firstTimeThisLogin) = 0;
    virtual void DestroyMainPane() = 0;
    virtual void SetCaption(const QString& title) = 0;
    // A server certificate could not be verified: ask the user, then call
    // CSessionController::AnswerCertificate with the question's id.
    virtual void AskCertificate(const COM_SOCKET::SCertificateInfo& info) = 0;
    // Locking hides every window of the messenger; unlocking shows them again.
    virtual void HideForLock() = 0;
    virtual void ShowAfterUnlock() = 0;
    virtual void ShowLockDialog() = 0;
    // The unlock check: true closes the lock dialog, false shows the wrong-password box.
    virtual void LockPasswordChecked(bool right) = 0;
    // A colleague's presence changed (the tree repaints that person).
    virtual void PresenceChanged(const QString& userKey) = 0;
    // The status button shows a code (nothing is sent).
    virtual void ShowOwnStatus(int code) = 0;
    // The server wants the security card at login: show the card dialog, modal in the
    // window but without waiting for it here, asking for the entries the card key
    // names (random ones when it is empty). `answer` is called once when the dialog
    // ends: confirmed with the CARD value, or not confirmed (closed in any other way).
    using CardAnswer = std::function<void(bool confirmed, const QString& card)>;
    virtual void AskSecurityCard(const QString& cardKey, CardAnswer answer) = 0;
};
