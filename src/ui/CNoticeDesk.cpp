/*
 * Routes session events to notice displays. Colleague and chat events are shown at once through
 * Show. Show drops everything while signed out or locked and asks the DisplayFor callback where
 * each notice goes. Groupware items go into a bounded queue that a repeating timer drains one per
 * tick, so a burst appears one per interval, and the sound plays only for items that yield a
 * notice. Clicked maps a notice's kind and key back to one of three request signals.
 */
#include "CNoticeDesk.h"

#include "CSoundPlayer.h"
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "chat/CChatRoom.h"

namespace DLG_UI {

namespace {
// More would only be shown minutes late; the newest are kept.
constexpr size_t kMaxQueuedGroupware = 50;
} // namespace

CNoticeDesk::CNoticeDesk(CMainData& data, CSessionController& session, QObject* parent)
    : QObject(parent), m_data(data), m_session(session), m_center(data)
{
    // The default player; SetSoundPlayer replaces it, and an empty function turns sounds off.
    m_play = [](const QString& path) { CSoundPlayer::Instance().Play(path); };
    m_groupware.setInterval(kGroupwareIntervalMs);
    connect(&m_groupware, &QTimer::timeout, this, &CNoticeDesk::NextGroupware);
    connect(&session, &CSessionController::colleagueNotice, this, &CNoticeDesk::Colleague);
    connect(&session, &CSessionController::chatNotice, this, &CNoticeDesk::Chat);
    connect(&session, &CSessionController::docNotices, this,
            [this](const QList<COM_TXT::SDocNotice>& notices) {
                // Items with a subject are announced; the others only change the counters.
                for (const COM_TXT::SDocNotice& doc : notices)
                    if (!doc.title.isEmpty())
                        Groupware(doc.KIND, doc.SENDER, doc.title, doc.URL);
            });
}

bool CNoticeDesk::Quiet() const
{
    return !m_session.IsLoggedIn() || m_session.IsLocked();
}

void CNoticeDesk::Show(const SNotice& notice)
{
    if (Quiet() || !m_displayFor)
        return;
    if (INoticeDisplay* display = m_displayFor(notice))
        display->ShowNotice(notice);
}

void CNoticeDesk::Colleague(const QString& userKey, bool signedIn)
{
    Show(m_center.Colleague(userKey, signedIn));
}

void CNoticeDesk::Groupware(int serverKind, const QString& sender, const QString& subject,
                            const QString& reference)
{
    if (!m_session.IsLoggedIn())
        return;
    m_queue.push_back({serverKind, sender, subject, reference});
    while (m_queue.size() > kMaxQueuedGroupware)
        m_queue.pop_front();
    if (!m_groupware.isActive()) {
        // The first at once; what follows within the interval waits for the ticks.
        NextGroupware();
        m_groupware.start();
    }
}

void CNoticeDesk::NextGroupware()
{
    if (!m_session.IsLoggedIn())
        m_queue.clear(); // signed out: nothing of it is shown later
    // Stopping the timer on an empty queue is what lets the next Groupware call show its item at
    // once again.
    if (m_queue.empty()) {
        m_groupware.stop();
        return;
    }
    // Locked: the items wait for the unlock.
    if (m_session.IsLocked())
        return;
    const SQueued item = m_queue.front();
    m_queue.pop_front();
    const std::optional<SNotice> notice =
        m_center.Groupware(item.serverKind, item.sender, item.subject, item.reference);
    // An item whose kind is switched off is consumed without sound or notice, and the next item
    // waits for the next tick.
    if (!notice)
        return;
    // The sound can play even when Show then shows nothing because no DisplayFor is set or it
    // returns null.
    if (m_data.m_setting.m_bSound && !m_data.m_setting.m_strAlarmSound1.isEmpty() && m_play)
        m_play(m_data.m_setting.m_strAlarmSound1);
    Show(*notice);
}

void CNoticeDesk::Chat(const QString& roomKey, const QString& senderKey, const QString& firstLine)
{
    // Only chat checks the own status: colleague and groupware notices still show while busy or in
    // a meeting.
    if (!m_bChatNotices || CNoticeCenter::ChatQuiet(m_session.OwnStatus()))
        return;
    const CChatRoom* room = m_session.Room(roomKey);
    const QString title = room ? room->Title() : QString();
    // More than one member key makes a group room. An unknown room counts as one-to-one with no
    // title, so the sender's name becomes the title.
    const bool group = room && room->MemberKeys().size() > 1;
    Show(m_center.Chat(title, group, senderKey, firstLine, roomKey));
}

void CNoticeDesk::Reminder(const SReminder& reminder)
{
    SNotice notice;
    // A reminder sets no key, so a click on it reaches groupwareRequested with an empty reference.
    notice.kind = reminder.popupKind;
    notice.title = reminder.title;
    notice.line1 = reminder.text;
    notice.appearMs = 1;
    notice.stayMs = 5000;
    notice.disappearMs = 100;
    Show(notice);
}

void CNoticeDesk::Clicked(int kind, const QString& key)
{
    // A groupware page opens without an item too (a reminder names none).
    if (key.isEmpty() && (kind == SNotice::kColleague || kind == SNotice::kChat))
        return;
    if (kind == SNotice::kColleague)
        emit chatWithRequested(key);
    else if (kind == SNotice::kChat)
        emit roomRequested(key);
    else
        emit groupwareRequested(kind, key);
}

} // namespace DLG_UI
