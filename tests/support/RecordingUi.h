/*
 * Stands in for the session's windows in tests by turning each request into a short string
 * appended to `calls`, in the order the session made them, so a test can compare the whole list
 * with what it expects. Most methods only record. The certificate and security-card requests also
 * pass their arguments to an optional callback, so a test can answer the way a user would. The
 * card request keeps its answer in `cardAnswer` so it can be given later.
 */
#pragma once

#include "app/ISessionUi.h"
#include "net/CTcpSocketEx.h"

#include <functional>

#include <QStringList>

// The session's windows as a list of what they were asked to do.
class RecordingUi : public ISessionUi
{
public:
    // Arguments follow a colon or slash: ShowOwnStatus(3) records "own-status:3", and
    // ShowMessage("Hi", "Note") records "message:Hi/Note".
    QStringList calls;
    void ShowMessage(const QString& text, const QString& caption) override
    {
        calls << "message:" + text + "/" + caption;
    }
    void StartLoginAnimation() override { calls << "animate"; }
    void StopLoginAnimation() override { calls << "stop-animation"; }
    void ShowLoginPane() override { calls << "login-pane"; }
    void ShowMainPane(bool first) override { calls << (first ? "main-pane:first" : "main-pane"); }
    void DestroyMainPane() override { calls << "destroy-main-pane"; }
    void SetCaption(const QString& title) override { calls << "caption:" + title; }
    std::function<void(const COM_SOCKET::SCertificateInfo&)> onCertificate;
    void AskCertificate(const COM_SOCKET::SCertificateInfo& info) override
    {
        calls << "certificate";
        // When no callback is set the request is only recorded and stays unanswered.
        if (onCertificate)
            onCertificate(info);
    }
    void HideForLock() override { calls << "hide-for-lock"; }
    void ShowAfterUnlock() override { calls << "show-after-unlock"; }
    void ShowLockDialog() override { calls << "lock-dialog"; }
    void LockPasswordChecked(bool right) override { calls << (right ? "password-right" : "password-wrong"); }
    void PresenceChanged(const QString& key) override { calls << "presence:" + key; }
    void ShowOwnStatus(int code) override { calls << QStringLiteral("own-status:%1").arg(code); }
    // The card dialog: left open (the answer kept in `cardAnswer`) unless onSecurityCard
    // answers.
    std::function<void(const QString& cardKey, const CardAnswer& answer)> onSecurityCard;
    CardAnswer cardAnswer;
    void AskSecurityCard(const QString& cardKey, CardAnswer answer) override
    {
        calls << "security-card:" + cardKey;
        cardAnswer = answer;
        if (onSecurityCard)
            onSecurityCard(cardKey, answer);
    }
};
