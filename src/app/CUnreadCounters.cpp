#include "CUnreadCounters.h"

#include "CGroupwareLinks.h"
#include "CServerInfo.h"
#include "SSessionValues.h"

int CUnreadCounters::Count(int counter) const
{
    return counter >= 1 && counter <= kCount ? m_counts[counter - 1] : 0;
}

void CUnreadCounters::Set(int counter, int value)
{
    if (counter < 1 || counter > kCount)
        return;
    value = qMax(0, value);
    if (m_counts[counter - 1] == value)
        return;
    m_counts[counter - 1] = value;
    emit changed(counter, value);
}

void CUnreadCounters::FillFromLogin(const SSessionValues& session)
{
    Set(kMail, session.nMail);
    Set(kApproval, session.nDecide);
    Set(kReport, session.nReport);
    Set(kTodo, session.nTodo);
    Set(kBoard, session.nBoard);
    Set(kMemo, session.nMemo);
    Set(kCircular, session.nCirculation);
}

bool CUnreadCounters::ApplyUpdate(int update, int value)
{
    const int counter = CGroupwareLinks::CounterOfUpdate(update);
    if (counter == 0)
        return false;
    Set(counter, value);
    return true;
}

void CUnreadCounters::Clear()
{
    for (int counter = 1; counter <= kCount; ++counter)
        Set(counter, 0);
}

bool CUnreadCounters::Enabled(int counter, const CServerInfo& server)
{
    switch (counter) {
    case kMail:
        return server.m_nMail == 1;
    case kApproval:
        return server.m_nDocument == 1;
    case kReport:
        return server.m_nReport == 1;
    case kTodo:
        return server.m_nTodo == 1;
    case kBoard:
        return server.m_nBoard == 1;
    case kMemo:
        return server.m_nMemo == 1;
    case kCircular:
        return server.m_nCirular == 1;
    default:
        return false;
    }
}

QString CUnreadCounters::NameKey(int counter)
{
    static const char* const keys[] = {"GROUPWARE_MAIL",  "GROUPWARE_APPROVAL", "GROUPWARE_REPORT",
                                       "GROUPWARE_TODO",  "GROUPWARE_BOARD",    "GROUPWARE_WHISPER",
                                       "GROUPWARE_CIRCLE"};
    return counter >= 1 && counter <= kCount ? QString::fromLatin1(keys[counter - 1]) : QString();
}
