/*
 * Keeps the open room windows and ties each one to its talk-list entry. FindOrCreate looks up a
 * window by room key or has the factory build one, registers it, links it to an existing or new
 * entry and presents it. While the lock source reports true, requests to show a window are queued
 * and ReleaseQueued presents them later. Unregister drops a window from both the list and the
 * queue, and clears its entry link. The member-set lookups search the talk list itself, not the
 * open windows.
 */
#include "CRoomWindowRegistry.h"

#include "protocol/ProtocolNumbers.h"

#include <algorithm>

IRoomWindow* CRoomWindowRegistry::Find(const QString& roomKey) const
{
    // An empty key matches nothing, even a window whose RoomKey is empty.
    if (roomKey.isEmpty())
        return nullptr;
    for (IRoomWindow* window : m_windows)
        if (window->RoomKey() == roomKey)
            return window;
    return nullptr;
}

IRoomWindow* CRoomWindowRegistry::FindOrCreate(const QString& roomKey, int show, bool create, int liveGuest,
                                               bool fromList)
{
    if (IRoomWindow* window = Find(roomKey)) {
        // An existing window is only brought forward for show 1; for 0 or 2 it is returned as it
        // is.
        if (show == 1)
            Show(window, IRoomWindow::EShow::Foreground);
        return window;
    }
    if (!create || roomKey.isEmpty() || !m_factory)
        return nullptr;
    IRoomWindow* window = m_factory({roomKey, liveGuest, fromList});
    if (!window)
        return nullptr;
    Register(window);

    // A known room starts loading near its last message number; an unknown one gets a bare entry
    // holding only its key and loads from 0.
    CListTalkBox::ITEM* entry = m_talkList.Find(roomKey);
    if (entry) {
        window->SetFirstMessageNumber(FirstMessageToLoad(ProtocolNumber64(entry->LAST_MESSAGE_NUMBER)));
    } else {
        auto bare = std::make_unique<CListTalkBox::ITEM>();
        bare->ROOMKEY = roomKey;
        bare->ROOMKEY = roomKey;
        entry = m_talkList.Add(std::move(bare));
        window->SetFirstMessageNumber(0);
    }
    if (entry)
        IRoomWindow::Link(*entry, *window);

    // Any show value other than 0 or 1 leaves the window hidden.
    IRoomWindow::EShow how = IRoomWindow::EShow::Hidden;
    if (show == 1)
        how = IRoomWindow::EShow::Foreground;
    else if (show == 0)
        how = m_showIncoming && m_showIncoming() ? IRoomWindow::EShow::Normal : IRoomWindow::EShow::Minimized;
    // A hidden window is not queued. Any other request is put on the screen as hidden now, and the
    // intended state is kept for ReleaseQueued.
    if (m_locked && m_locked() && how != IRoomWindow::EShow::Hidden) {
        window->Present(IRoomWindow::EShow::Hidden);
        m_queued.push_back({window, how});
        return window;
    }
    window->Present(how);
    return window;
}

void CRoomWindowRegistry::Show(IRoomWindow* window, IRoomWindow::EShow how)
{
    // While locked nothing comes to the screen; it waits for the unlock.
    if (m_locked && m_locked()) {
        m_queued.push_back({window, how});
        return;
    }
    window->Present(how);
}

void CRoomWindowRegistry::ReleaseQueued()
{
    // The queue is emptied before the loop, so requests made while presenting are not lost. A
    // window unregistered during the loop is skipped by the check below.
    const auto queued = std::exchange(m_queued, {});
    for (const auto& [window, how] : queued)
        if (std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end())
            window->Present(how);
}

void CRoomWindowRegistry::Register(IRoomWindow* window)
{
    if (window && std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void CRoomWindowRegistry::Unregister(IRoomWindow* window)
{
    const auto it = std::find(m_windows.begin(), m_windows.end(), window);
    if (it == m_windows.end())
        return;
    m_windows.erase(it);
    // Requests still queued for this window are dropped so ReleaseQueued never reaches a removed
    // window.
    std::erase_if(m_queued, [window](const auto& q) { return q.first == window; });
    IRoomWindow::Unlink(window->Entry(), window);
}

qint64 CRoomWindowRegistry::NewestMessageTime() const
{
    // Starts at 0, so with no windows, or only negative times, the result is 0.
    qint64 newest = 0;
    for (const IRoomWindow* window : m_windows)
        newest = std::max(newest, window->NewestMessageTime());
    return newest;
}

CListTalkBox::ITEM* CRoomWindowRegistry::FindOneToOne(const QString& userKey) const
{
    if (userKey.isEmpty())
        return nullptr;
    for (int i = 0; i < m_talkList.Count(); ++i) {
        CListTalkBox::ITEM* item = m_talkList.At(i);
        // The first entry in list order whose only member is this user wins.
        if (item->memberKeys.size() == 1 && item->memberKeys.front() == userKey)
            return item;
    }
    return nullptr;
}

QString CRoomWindowRegistry::FindRoomOf(const QStringList& userKeys) const
{
    if (userKeys.isEmpty())
        return {};
    for (int i = 0; i < m_talkList.Count(); ++i) {
        const CListTalkBox::ITEM* item = m_talkList.At(i);
        // Equal sizes plus every key contained means the same set when the keys are distinct; the
        // first such entry in list order is returned.
        if (item->memberKeys.size() != userKeys.size())
            continue;
        if (std::all_of(userKeys.begin(), userKeys.end(),
                        [item](const QString& key) { return item->memberKeys.contains(key); }))
            return item->ROOMKEY;
    }
    return {};
}

QString CRoomWindowRegistry::RoomWith(const QStringList& userKeys) const
{
    if (userKeys.size() == 1) {
        const CListTalkBox::ITEM* entry = FindOneToOne(userKeys.first());
        return entry ? entry->ROOMKEY : QString();
    }
    return FindRoomOf(userKeys);
}
