#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class CMainData;
class CUnreadCounters;

// One reminder of unread groupware items: the popup's kind (2 mail, 3 memo, 4 board,
// 5 approval, 6 report, 7 to-do, 8 circular), its title and its line.
struct SReminder
{
    int popupKind = 0;
    QString title;
    QString text;
};

// Reminds the user of his unread groupware items: one run shows a reminder for every
// category with unread items, one after the other, and then arms the repeat when the
// user (or the server) wants it. Runs on the thread that owns it, by timers; nothing
// waits.
class CAlarmCheck : public QObject
{
    Q_OBJECT
public:
    CAlarmCheck(CMainData& data, const CUnreadCounters& counters, QObject* parent = nullptr);

    // Time between two reminders of a run, and the length of the minute the repeat
    // interval counts in (tests shrink both).
    void SetGapMs(int ms) { m_next.setInterval(ms); }
    void SetMinuteMs(int ms) { m_nMinuteMs = ms; }

    // The reminders a run would show now, in their order.
    QList<SReminder> Reminders() const;
    // One run; a run under way starts over.
    void Start();
    // Nothing more is shown and nothing repeats (logout).
    void Stop();
    bool Repeating() const { return m_repeat.isActive(); }
    int RepeatIntervalMs() const { return m_repeat.interval(); }

signals:
    void reminder(const SReminder& reminder);

private:
    void ShowNext();
    void ArmRepeat();

    CMainData& m_data;
    const CUnreadCounters& m_counters;
    QList<SReminder> m_pending;
    QTimer m_next;
    QTimer m_repeat;
    int m_nMinuteMs = 60000;
};
