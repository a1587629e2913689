#pragma once

#include "SNotice.h"

#include <QObject>
#include <QString>

#include <optional>

class CMainData;

namespace DLG_UI {

// What the person at the desk is told, and how: turns what the session reports (a
// colleague signing in or out, a groupware item, a chat message in a room not in
// front) into notices with their texts and times. Every text is taken as plain text.
class CNoticeCenter
{
public:
    explicit CNoticeCenter(const CMainData& data) : m_data(data) {}

    // A colleague signed in or out: title "LOGIN"/"LOGOUT", the name, the photo.
    SNotice Colleague(const QString& userKey, bool signedIn) const;

    // A groupware item of the notice queue by its server kind (0 mail, 1 approval,
    // 2 report, 4 to-do, 5 circular, 6 board, 9 calendar): the popup with its title
    // text, the sender and the subject, keyed by the item reference; nothing for a
    // kind that is switched off on the server or in the settings, or unknown.
    std::optional<SNotice> Groupware(int serverKind, const QString& sender, const QString& subject,
                                     const QString& reference) const;

    // A chat message in a room that is not in front: the sender (or the room's title
    // in a group room), the first line, keyed by the room.
    SNotice Chat(const QString& roomTitle, bool groupRoom, const QString& senderKey, const QString& firstLine,
                 const QString& roomKey) const;
    // Busy and in a meeting keep chat notices quiet.
    static bool ChatQuiet(int ownStatus) { return ownStatus == 3 || ownStatus == 4; }

private:
    QString NameOf(const QString& userKey) const;

    const CMainData& m_data;
};

} // namespace DLG_UI
