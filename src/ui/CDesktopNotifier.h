#pragma once

#include "ui/SNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace DLG_UI {

// Shows notices through the desktop's notification service (the freedesktop.org
// notifications interface on the session bus) instead of our own popup. Every bus call
// is asynchronous: a slow or missing service never holds up the window.
class CDesktopNotifier : public QObject, public INoticeDisplay
{
    Q_OBJECT

public:
    // The most notices whose click we still answer; older ones are forgotten.
    static constexpr int kMaxTracked = 64;

    explicit CDesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);
    ~CDesktopNotifier() override;

    // The service is on the bus or the bus can start it. Until the first answer from the
    // bus this is false and IsAvailabilityKnown() is false; availabilityChanged tells
    // when it changes.
    bool IsAvailable() const { return m_available; }
    bool IsAvailabilityKnown() const { return m_availabilityKnown; }

    // While this returns true nothing is sent: a locked desk shows nothing.
    void SetLockedSource(std::function<bool()> isLocked) { m_isLocked = std::move(isLocked); }
    // The colleague notice's titles for signing in and out, so the desktop can sort them.
    void SetPresenceTitles(const QString& signedIn, const QString& signedOut);
    // The label of the one action (the desktop may show it as a button).
    void SetActionLabel(const QString& label) { m_actionLabel = label; }
    void SetAppName(const QString& name) { m_appName = name; }

    void ShowNotice(const SNotice& notice) override;

    // The body text as sent: both lines, one per line, with the characters the service
    // may read as markup escaped.
    static QString BodyText(const SNotice& notice);

signals:
    // The user chose the notice (clicked it or its action).
    void clicked(int kind, QString key);
    void availabilityChanged(bool available);

private slots:
    void OnActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void OnNotificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    struct STracked
    {
        uint id = 0;
        QString sender; // the service's unique bus name that gave the id
        int kind = 0;
        QString key;
    };

    bool IsLocked() const { return m_isLocked && m_isLocked(); }
    void Send(const SNotice& notice, uint replacesId);
    void OnNotifyAnswered(QDBusPendingCallWatcher* watcher, const SNotice& notice);
    void Track(uint id, const QString& sender, const SNotice& notice);
    void Forget(uint id);
    void ProbeAvailability();
    void SetAvailable(bool available);
    QString CategoryOf(const SNotice& notice) const;

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_serviceWatcher = nullptr;
    std::function<bool()> m_isLocked;
    QString m_appName;
    QString m_actionLabel;
    QString m_signedInTitle;
    QString m_signedOutTitle;
    bool m_available = false;
    bool m_availabilityKnown = false;
    bool m_hasOwner = false;
    bool m_activatable = false;

    QList<STracked> m_tracked; // oldest first
    // The notice that the next replacing notice takes the place of (0: none open).
    uint m_replaceableId = 0;
    QString m_replaceableSender;
    // A replacing notice is on its way and its id is not known yet; a newer one waits
    // here so that it replaces it instead of stacking beside it.
    bool m_replacingInFlight = false;
    std::optional<SNotice> m_waitingReplacement;
};

} // namespace DLG_UI
