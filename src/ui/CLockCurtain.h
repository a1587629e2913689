#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// While the messenger is locked no window of it may be seen: the main window, chat
// windows, notices. Lock hides every visible window and keeps every window that asks
// to be shown meanwhile hidden; Unlock shows them all again, in the order they were
// hidden. Windows marked with SetVisibleWhileLocked (the lock dialog and what it opens)
// and menus, tool tips and the tray icon (the tray menu unlocks) are left alone.
class CLockCurtain : public QObject
{
public:
    explicit CLockCurtain(QObject* parent = nullptr) : QObject(parent) {}
    ~CLockCurtain() override;

    void Lock();
    void Unlock();
    bool IsLocked() const { return m_bLocked; }

    static void SetVisibleWhileLocked(QWidget* window);
    // Before a hidden window shows again: it comes back where it was.
    static void KeepPlace(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Covers(const QWidget* window) const;
    void Keep(QWidget* window, bool wasOnScreen);

    struct SHidden
    {
        QPointer<QWidget> window;
        bool wasOnScreen; // hidden by the lock, not kept from appearing
    };
    bool m_bLocked = false;
    QList<SHidden> m_hidden;
};
