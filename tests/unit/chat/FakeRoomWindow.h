#pragma once

// A room window that records what the chat core asked of it.
#include "chat/CRoomWindowRegistry.h"
#include "chat/IRoomWindow.h"

#include <QStringList>

#include <memory>
#include <vector>

class FakeRoomWindow : public IRoomWindow
{
public:
    // With no registry the window never calls Unregister.
    FakeRoomWindow(QString roomKey, CRoomWindowRegistry* registry = nullptr)
        : m_strRoomKey(std::move(roomKey)), m_pRegistry(registry)
    {}
    // Unregisters only when CloseRoom has not already done so, because CloseRoom clears the
    // pointer.
    ~FakeRoomWindow() override
    {
        if (m_pRegistry)
            m_pRegistry->Unregister(this);
    }

    QString RoomKey() const override { return m_strRoomKey; }
    void Present(EShow show) override { shows.push_back(show); }
    void CloseRoom() override
    {
        closed = true;
        if (m_pRegistry)
            m_pRegistry->Unregister(this);
        // Cleared so that the destructor does not unregister a second time.
        m_pRegistry = nullptr;
    }
    void SetFirstMessageNumber(qint64 number) override { firstNumber = number; }
    QStringList MemberKeys() const override { return members; }
    qint64 NewestMessageTime() const override { return newestTime; }
    qint64 ReferenceTime() const override { return referenceTime; }
    void MessageRead(const QString& userKey, const QString& number) override
    {
        calls << QStringLiteral("read %1 %2").arg(userKey, number);
    }
    void AllRead(const QString& userKey, qint64 timestamp) override
    {
        // The timestamp goes through a second arg() call because it is a qint64, not a string.
        calls << QStringLiteral("allread %1 %2").arg(userKey).arg(timestamp);
    }
    void ShowTyping(const QString& userKey, const QString& status, const QString& userName) override
    {
        calls << QStringLiteral("typing %1 %2 %3").arg(userKey, status, userName);
    }
    void MemberLeft(const QString& userKey, const QString& notice, qint64 stamp) override
    {
        calls << QStringLiteral("left %1 %2").arg(userKey, notice);
        // The stamp is kept in its own field, not in the calls line.
        leftStamp = stamp;
    }
    void FetchMissing(int count) override { calls << QStringLiteral("fetch %1").arg(count); }
    void ReceiveHistory(const SHistoryPage& page) override { pages.push_back(page); }
    void RemoteRequest(const SRemoteSupport& r) override { calls << "remote " + r.ip + " " + r.port; }
    void RemoteResult(const SRemoteSupport& r) override { calls << "remoteresult " + r.result; }
    void RemoteStart(const SRemoteSupport& r) override { calls << "remotestart " + r.otherKey; }

    QString m_strRoomKey;
    CRoomWindowRegistry* m_pRegistry;
    std::vector<EShow> shows;
    bool closed = false;
    // Stays -1 until SetFirstMessageNumber is called, which lets a test tell "never set" from 0.
    qint64 firstNumber = -1;
    QStringList members;
    qint64 newestTime = 0;
    // ReferenceTime() returns -1 unless a test assigns a value here.
    qint64 referenceTime = -1;
    QStringList calls;
    qint64 leftStamp = 0;
    std::vector<SHistoryPage> pages;
};

// Makes fake windows for a registry and keeps them alive for the test.
struct FakeWindowFactory
{
    explicit FakeWindowFactory(CRoomWindowRegistry& registry) : m_registry(registry)
    {
        // Builds a window for the requested room bound to the same registry, records the request
        // and returns a raw pointer; the window stays owned by windows.
        registry.SetFactory([this](const CRoomWindowRegistry::SNewWindow& made) {
            windows.push_back(std::make_unique<FakeRoomWindow>(made.roomKey, &m_registry));
            requests.push_back(made);
            return windows.back().get();
        });
    }
    // An already open window of a room (registered as the chat window would be).
    FakeRoomWindow* Open(const QString& roomKey)
    {
        // Unlike windows made through the factory, this one registers itself and adds nothing to
        // requests.
        windows.push_back(std::make_unique<FakeRoomWindow>(roomKey, &m_registry));
        m_registry.Register(windows.back().get());
        return windows.back().get();
    }
    CRoomWindowRegistry& m_registry;
    std::vector<std::unique_ptr<FakeRoomWindow>> windows;
    std::vector<CRoomWindowRegistry::SNewWindow> requests;
};
