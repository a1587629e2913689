#include "CAlarmCheck.h"

#include "CMainData.h"
#include "CUnreadCounters.h"
#include "resources/DiagLog.h"

namespace {
constexpr int kGapMs = 5300; // a reminder stays 5 s; the next never covers it
constexpr int kDefaultRepeatMinutes = 10;
constexpr int kMaxRepeatMinutes = 24 * 60; // a day; a larger server value is taken as a day
} // namespace

CAlarmCheck::CAlarmCheck(CMainData& data, const CUnreadCounters& counters, QObject* parent)
    : QObject(parent), m_data(data), m_counters(counters)
{
    m_next.setInterval(kGapMs);
    connect(&m_next, &QTimer::timeout, this, &CAlarmCheck::ShowNext);
    m_repeat.setSingleShot(true);
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        DiagLog(QStringLiteral("TIME_REALARAM"));
        Start();
    });
}

QList<SReminder> CAlarmCheck::Reminders() const
{
    const bool shin = m_data.m_server.m_nValmere == 1 && m_data.m_setting.m_nLanguage == 1;
    const struct
    {
        int counter;
        int popupKind;
        const char* key;
    } categories[] = {
        {CUnreadCounters::kMail, 2, "NOTI_NOREAD_MAIN"},
        {CUnreadCounters::kApproval, 5, "NOTI_NOREAD_APPROVAL"},
        {CUnreadCounters::kReport, 6, shin ? "NOTI_NOREAD_REPORT1" : "NOTI_NOREAD_REPORT2"},
        {CUnreadCounters::kTodo, 7, shin ? "NOTI_NOREAD_TODO1" : "NOTI_NOREAD_TODO2"},
        {CUnreadCounters::kMemo, 3, "NOTI_NOREAD_MEMO"},
        {CUnreadCounters::kBoard, 4, "NOTI_NOREAD_BOARD"},
        {CUnreadCounters::kCircular, 8, "NOTI_NOREAD_CIRCLE"},
    };
    QList<SReminder> reminders;
    for (const auto& c : categories) {
        const int count = m_counters.Count(c.counter);
        if (count <= 0 || !CUnreadCounters::Enabled(c.counter, m_data.m_server))
            continue;
        SReminder r;
        r.popupKind = c.popupKind;
        r.title = m_data.Text(QStringLiteral("MAINMENU_DOCWORK")); // the line names the category
        r.text = m_data.Text(QString::fromLatin1(c.key)) + QLatin1Char(' ') + QString::number(count) +
                 QLatin1Char(' ') + m_data.Text(QStringLiteral("NOTI_NOREAD_COUNT"));
        reminders << r;
    }
    return reminders;
}

void CAlarmCheck::Start()
{
    m_repeat.stop();
    DiagDetail(QStringLiteral("ArarmCheck~~1"));
    m_pending = Reminders();
    m_next.stop();
    ShowNext();
}

void CAlarmCheck::Stop()
{
    m_pending.clear();
    m_next.stop();
    m_repeat.stop();
}

void CAlarmCheck::ShowNext()
{
    if (m_pending.isEmpty()) {
        m_next.stop();
        ArmRepeat();
        return;
    }
    const SReminder r = m_pending.takeFirst();
    if (!m_next.isActive())
        m_next.start();
    emit reminder(r);
}

void CAlarmCheck::ArmRepeat()
{
    const CServerInfo& server = m_data.m_server;
    CMainSetting& setting = m_data.m_setting;
    // The server's interval wins over the user's and becomes his.
    if (server.m_nRealarmMin != 0)
        setting.m_nReAlarmMinutes = server.m_nRealarmMin;
    else if (setting.m_nReAlarmMinutes <= 0)
        setting.m_nReAlarmMinutes = kDefaultRepeatMinutes;
    if (server.m_nRealarm == 1)
        setting.m_bReAlarm = true;
    if (setting.m_bReAlarm)
        m_repeat.start(qMin(setting.m_nReAlarmMinutes, kMaxRepeatMinutes) * m_nMinuteMs);
}
