/*
 * Turns session events into SNotice values: kind, key, texts, photo and slide times. Texts, the
 * directory, server switches and settings are read from the shared CMainData. Colleague and Chat
 * always produce a notice. Groupware produces none for a kind switched off on the server or in the
 * settings, or for an unknown kind. NameOf falls back to the raw user key when the directory has
 * no such user, so a notice's name line is never left blank for a non-empty key.
 */
#include "CNoticeCenter.h"

#include "app/CMainData.h"

namespace DLG_UI {

QString CNoticeCenter::NameOf(const QString& userKey) const
{
    const TreeCtrlItem* user = m_data.m_directory.FindUser(userKey);
    return user ? user->NAME : userKey;
}

SNotice CNoticeCenter::Colleague(const QString& userKey, bool signedIn) const
{
    SNotice notice;
    notice.kind = SNotice::kColleague;
    notice.key = userKey;
    notice.title = m_data.Text(signedIn ? QStringLiteral("LOGIN") : QStringLiteral("LOGOUT"));
    notice.line1 = NameOf(userKey);
    if (const TreeCtrlItem* user = m_data.m_directory.FindUser(userKey))
        notice.photoPath = m_data.m_talkList.PhotoOf(*user);
    notice.appearMs = 500;
    notice.stayMs = 3000;
    notice.disappearMs = 500;
    // Of the three builders, only Colleague sets replacesPrevious.
    notice.replacesPrevious = true;
    return notice;
}

std::optional<SNotice> CNoticeCenter::Groupware(int serverKind, const QString& sender, const QString& subject,
                                                const QString& reference) const
{
    const CServerInfo& server = m_data.m_server;
    const CMainSetting& setting = m_data.m_setting;
    // Approval, report, to-do, circular and board items share this one document-alarm setting;
    // mail has its own switch.
    const bool docs = setting.m_bDocAlarm;
    int kind = 0;
    QString titleKey;
    switch (serverKind) {
    case 0:
        if (server.m_nMail != 1 || !setting.m_bMailAlarm)
            return std::nullopt;
        kind = 2;
        titleKey = QStringLiteral("NOTI_MAIL_REV");
        break;
    case 1:
        if (server.m_nDocument != 1 || !docs)
            return std::nullopt;
        kind = 5;
        titleKey = QStringLiteral("NOTI_APPROVAL_REV");
        break;
    case 2:
        if (server.m_nReport != 1 || !docs)
            return std::nullopt;
        kind = 6;
        titleKey = QStringLiteral("NOTI_REPORT_REV");
        break;
    case 4:
        if (server.m_nTodo != 1 || !docs)
            return std::nullopt;
        kind = 7;
        // The to-do title has a second wording only when the server's m_nValmere is 1 and the
        // language setting is 1.
        titleKey = server.m_nValmere == 1 && setting.m_nLanguage == 1 ? QStringLiteral("NOTI_TODO_SHIN_REV")
                                                                      : QStringLiteral("NOTI_TODO_REV");
        break;
    case 5:
        if (server.m_nCirular != 1 || !docs)
            return std::nullopt;
        kind = 8;
        titleKey = QStringLiteral("NOTI_CIRCULAR_REV");
        break;
    case 6: // shown whatever the server's board switch says
        if (!docs)
            return std::nullopt;
        kind = 4;
        titleKey = QStringLiteral("NOTI_BOARD_REV");
        break;
    // Calendar items pass no server or settings check at all.
    case 9:
        kind = 9;
        titleKey = QStringLiteral("NOTI_CALENDAR_REV");
        break;
    default:
        return std::nullopt;
    }
    SNotice notice;
    notice.kind = kind;
    notice.key = reference;
    notice.title = m_data.Text(titleKey);
    // An empty sender leaves line1 empty, while the subject line is always set, even for an empty
    // subject.
    if (!sender.isEmpty())
        notice.line1 = m_data.Text(QStringLiteral("NOTI_SENDER")) + QStringLiteral(" : ") + sender;
    notice.line2 = m_data.Text(QStringLiteral("NOTI_TITLE")) + QStringLiteral(" : ") + subject;
    notice.appearMs = 1;
    notice.disappearMs = 200;
    notice.stayMs = 7000;
    // Mail stays for the server's delay in seconds, e.g. 5 gives 5000 ms; every other groupware
    // kind stays 7000 ms.
    if (kind == 2)
        notice.stayMs = server.m_nAlarmDelayMail * 1000; // 0 slides it back at once
    return notice;
}

SNotice CNoticeCenter::Chat(const QString& roomTitle, bool groupRoom, const QString& senderKey,
                            const QString& firstLine, const QString& roomKey) const
{
    SNotice notice;
    notice.kind = SNotice::kChat;
    notice.key = roomKey;
    const QString sender = NameOf(senderKey);
    // A group room with an empty title falls back to the sender's name, as a one-to-one room does.
    notice.title = groupRoom && !roomTitle.isEmpty() ? roomTitle : sender;
    // In a group room the first line is prefixed with the sender, giving "name: text"; in a
    // one-to-one room it is the text alone.
    notice.line1 = groupRoom ? sender + QStringLiteral(": ") + firstLine : firstLine;
    if (const TreeCtrlItem* user = m_data.m_directory.FindUser(senderKey))
        notice.photoPath = m_data.m_talkList.PhotoOf(*user);
    notice.appearMs = 300;
    notice.stayMs = 5000;
    notice.disappearMs = 300;
    return notice;
}

} // namespace DLG_UI
