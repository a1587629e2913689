#pragma once

#include "app/CMainData.h"
#include "app/CMessageRouter.h"
#include "protocol/CXmlWork.h"

// Received messages read and applied as the session does it: the protocol's record,
// then the application's effects. Keeps the router's state (directory download
// progress) across messages.
class CReceiver
{
public:
    explicit CReceiver(CMainData& data) : m_work(&data), m_router(data) {}
    COM_TXT::SParsedMessage Receive(const QString& message)
    {
        COM_TXT::SParsedMessage parsed = m_work.Parse(message);
        m_router.Apply(parsed);
        return parsed;
    }
    // The job code of a received message, after applying it.
    int Job(const QString& message) { return int(Receive(message).job); }
    COM_TXT::CXmlWork& Work() { return m_work; }
    const CMessageRouter& Router() const { return m_router; }
    CMessageRouter& Router() { return m_router; }

private:
    COM_TXT::CXmlWork m_work;
    CMessageRouter m_router;
};
