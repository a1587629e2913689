#pragma once

#include "CNoticeCenter.h"
#include "SNotice.h"
#include "app/CAlarmCheck.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class CMainData;
class CSessionController;

namespace DLG_UI {

// Brings what the session reports to the desk: picks the display for each notice,
// keeps quiet while locked, in a busy or meeting status and when chat notices are
// off, shows groupware items one a second (oldest first, each with the notice sound
// when sounds are on), and turns a click on a notice into what it announces.
class CNoticeDesk : public QObject
{
    Q_OBJECT
public:
    static constexpr int kGroupwareIntervalMs = 1000;

    CNoticeDesk(CMainData& data, CSessionController& session, QObject* parent = nullptr);

    // The display a notice goes to (the colleague popup, a new popup of its own, the
    // desktop's notifications); null shows nothing.
    using DisplayFor = std::function<INoticeDisplay*(const SNotice& notice)>;
    void SetDisplayFor(DisplayFor displayFor) { m_displayFor = std::move(displayFor); }
    // Plays a sound file; the default plays through the program's player.
    void SetSoundPlayer(std::function<void(const QString& path)> play) { m_play = std::move(play); }
    void SetGroupwareInterval(int ms) { m_groupware.setInterval(ms); }
    // Chat notices for rooms not in front; on unless the user turns them off.
    void SetChatNotices(bool on) { m_bChatNotices = on; }
    bool ChatNotices() const { return m_bChatNotices; }

    // What the session reports.
    void Colleague(const QString& userKey, bool signedIn);
    // A groupware item (server kind, sender, subject, item reference), queued.
    void Groupware(int serverKind, const QString& sender, const QString& subject, const QString& reference);
    void Chat(const QString& roomKey, const QString& senderKey, const QString& firstLine);
    // A reminder of unread groupware items; a click opens the category's page.
    void Reminder(const SReminder& reminder);
    size_t QueuedGroupware() const { return m_queue.size(); }

    // A click on a notice.
    void Clicked(int kind, const QString& key);

signals:
    void chatWithRequested(const QString& userKey);
    void roomRequested(const QString& roomKey);
    void groupwareRequested(int kind, const QString& reference);

private:
    struct SQueued
    {
        int serverKind;
        QString sender, subject, reference;
    };
    bool Quiet() const;
    void Show(const SNotice& notice);
    void NextGroupware();

    CMainData& m_data;
    CSessionController& m_session;
    CNoticeCenter m_center;
    DisplayFor m_displayFor;
    std::function<void(const QString&)> m_play;
    QTimer m_groupware;
    std::deque<SQueued> m_queue;
    bool m_bChatNotices = true;
};

} // namespace DLG_UI
