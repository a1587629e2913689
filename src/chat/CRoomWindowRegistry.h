#pragma once

#include "IRoomWindow.h"

#include <functional>
#include <vector>

// The open room windows, in order of creation, and the operation that finds or creates
// the window of a room. The windows themselves come from the factory the chat side
// hands in; they unregister themselves when they go.
class CRoomWindowRegistry
{
public:
    struct SNewWindow
    {
        QString roomKey;
        int liveGuest = 0;
        bool fromList = false;
    };
    // Creates a window (not shown yet); may return null.
    using Factory = std::function<IRoomWindow*(const SNewWindow&)>;

    explicit CRoomWindowRegistry(CListTalkBox& talkList) : m_talkList(talkList) {}
    CRoomWindowRegistry(const CRoomWindowRegistry&) = delete;
    CRoomWindowRegistry& operator=(const CRoomWindowRegistry&) = delete;

    void SetFactory(Factory factory) { m_factory = std::move(factory); }
    // While the messenger is locked new windows stay hidden.
    void SetLockedSource(std::function<bool()> locked) { m_locked = std::move(locked); }
    // The talk-window option: windows opened for incoming rooms are shown, not minimized.
    void SetShowIncomingSource(std::function<bool()> show) { m_showIncoming = std::move(show); }

    // show: 1 to the front, 0 by the talk-window option, 2 hidden.
    IRoomWindow* FindOrCreate(const QString& roomKey, int show, bool create, int liveGuest = 0,
                              bool fromList = false);
    IRoomWindow* Find(const QString& roomKey) const;
    // Shows a window, or while locked keeps the request for ReleaseQueued.
    void Show(IRoomWindow* window, IRoomWindow::EShow how);
    // After the unlock: the windows asked for while locked come to the screen.
    void ReleaseQueued();
    // A window (made elsewhere) joins the registry.
    void Register(IRoomWindow* window);
    // A window going away: out of the registry, its entry unlinked.
    void Unregister(IRoomWindow* window);
    const std::vector<IRoomWindow*>& Windows() const { return m_windows; }

    // The newest message time of all open windows (0 when none shows any).
    qint64 NewestMessageTime() const;

    // The one-to-one room of a user, and the room of exactly this member set.
    CListTalkBox::ITEM* FindOneToOne(const QString& userKey) const;
    QString FindRoomOf(const QStringList& userKeys) const;
    // The room a chat with these people (the user not counted) goes to: the one-to-one
    // room for one, else the room of exactly them; empty when there is none yet.
    QString RoomWith(const QStringList& userKeys) const;

    // Where a window bound to an entry with this last message number starts loading:
    // the newest 20 messages.
    static qint64 FirstMessageToLoad(qint64 lastNumber) { return lastNumber > 20 ? lastNumber - 19 : 0; }

private:
    CListTalkBox& m_talkList;
    Factory m_factory;
    std::function<bool()> m_locked;
    std::function<bool()> m_showIncoming;
    std::vector<IRoomWindow*> m_windows;
    std::vector<std::pair<IRoomWindow*, IRoomWindow::EShow>> m_queued;
};
