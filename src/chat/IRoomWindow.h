#pragma once

#include "CListTalkBox.h"

#include "protocol/SChatRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// The font a message travels with: "face|size|RGB(r,g,b)"; missing parts stay empty or 0.
struct SChatFont
{
    QString face;
    int size = 0;
    unsigned colour = 0; // 0xRRGGBB
    static SChatFont Parse(const QString& text);
};

// A page of a room's history as the server sent it (GETTALK).
struct SHistoryRow
{
    enum class EKind
    {
        RoomIn,   // a member came in: text is the notice
        RoomOut,  // a member left: text is the notice
        FileSend, // a file the signed-in user sent
        FileRev,  // a file received
        Talk,     // a message
    };
    EKind kind = EKind::Talk;
    QString userKey; // sender, the one who came or left, or the file's other side
    QString time;
    qint64 timeValue = 0;
    // The message number as sent (echoed back as it stands) and as a number (ordering).
    QString number;
    qint64 numberValue = 0;
    QString text;
    // Talk rows.
    QString readed;
    QStringList unreadBy; // members who have not read it, never the own key
    bool unreadByMe = false;
    QString fontFace;
    int fontSize = 0;
    unsigned fontColour = 0; // 0xRRGGBB
    // File rows.
    QString fileName;
    QString fileSize;
    QString fileKey;
    QString ip;
    int port = 0;
    QString thumbnail;
};

struct SHistoryPage
{
    QString roomKey;
    int talkCount = 0;
    bool ascending = true; // rows go to the end; else to the top
    bool noMoreData = false;
    QList<SHistoryRow> rows;
};

// A remote-support request, answer or start, as the server sent it.
using SRemoteSupport = COM_TXT::SRemoteSupport;

// What the chat core needs of an open room window. The chat window implements it; the
// talk-list entry and the window point at each other, linked and unlinked together
// through Link and Unlink.
class IRoomWindow
{
public:
    enum class EShow
    {
        Foreground, // shown, restored, brought to the front
        Normal,     // shown
        Minimized,
        Hidden,
    };

    virtual ~IRoomWindow() = default;

    virtual QString RoomKey() const = 0;
    virtual void Present(EShow show) = 0;
    // Closes and destroys the window; it unregisters itself on the way.
    virtual void CloseRoom() = 0;
    // The first message number to load when the window fills itself.
    virtual void SetFirstMessageNumber(qint64 number) = 0;
    virtual QStringList MemberKeys() const = 0;
    // The newest message time shown (0: none), for the update-mode room list.
    virtual qint64 NewestMessageTime() const = 0;
    // A FILEREV of history with this time is already shown.
    virtual qint64 ReferenceTime() const = 0;

    virtual void MessageRead(const QString& userKey, const QString& messageNumber) = 0;
    virtual void AllRead(const QString& userKey, qint64 timestamp) = 0;
    virtual void ShowTyping(const QString& userKey, const QString& status, const QString& userName) = 0;
    // Another member left: off the member list, the notice into the transcript.
    virtual void MemberLeft(const QString& userKey, const QString& notice, qint64 stampMs) = 0;
    // The server holds messageCount messages of the room: fetch the missing ones.
    virtual void FetchMissing(int messageCount) = 0;
    virtual void ReceiveHistory(const SHistoryPage& page) = 0;
    virtual void RemoteRequest(const SRemoteSupport& request) = 0;
    virtual void RemoteResult(const SRemoteSupport& result) = 0;
    virtual void RemoteStart(const SRemoteSupport& start) = 0;
    // A file goes to or comes from this room right now: the talk list marks the room's
    // row. The window calls CListTalkBox::Changed on its entry when this turns.
    virtual bool FileTransferActive() const { return false; }
    // The room's talk-list entry changed in place (its name, members, last message).
    virtual void EntryChanged() {}

    CListTalkBox::ITEM* Entry() const { return m_pEntry; }

    static void Link(CListTalkBox::ITEM& entry, IRoomWindow& window);
    // Either side may be gone already; both links are cleared.
    static void Unlink(CListTalkBox::ITEM* entry, IRoomWindow* window);

private:
    CListTalkBox::ITEM* m_pEntry = nullptr;
};
