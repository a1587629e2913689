#pragma once

#include "IRoomWindow.h"

#include "protocol/SChatRecords.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class CDirectory;
class CLangTable;
class CRoomWindowRegistry;

namespace COM_TXT {
class CXmlWork;
}

// What a room reaches beyond itself: the registry that lists its window, the talk
// list, the directory for names, the signed-in user's key and the language texts.
struct SChatRoomContext
{
    CRoomWindowRegistry& windows;
    CListTalkBox& talkList;
    const CDirectory& directory;
    const QString& ownKey; // follows the login
    const CLangTable& lang;
};

// One line of a room's transcript as the room keeps it; the chat window draws these.
struct SChatLine
{
    enum class EKind
    {
        Message,
        System,   // a member came or went
        DateLine, // the day of the messages below
        FileSend,
        FileRev,
    };
    EKind kind = EKind::Message;
    QString text;
    QString senderKey;
    QString senderName;
    QString timeText; // "%p %I:%M" of a message
    QString numberText;
    qint64 number = 0;
    qint64 time = 0; // milliseconds since 1970
    QString fontFace;
    int fontSize = 10;
    unsigned colour = 0;  // 0xRRGGBB
    QStringList unreadBy; // members who have not read it (never the own user)
    bool own = false;
    bool readByMe = true;
    // File lines.
    enum class EFileState
    {
        Offered,      // own: waiting to go; received: not taken yet
        Transferring, // moving (or waiting to resume)
        Done,
        Stopped, // cancelled, declined or failed: may be received again
        Expired, // the server no longer has it
    };
    QString fileName;
    QString fileSize;
    QString fileKey;
    QString fileIp; // where a received file's download connects
    int filePort = 0;
    QString filePath; // the local file: the one sent, or where a received one went
    EFileState fileState = EFileState::Offered;
    int filePercentX100 = 0; // 0 to 10000
    QString fileStatus;      // "37.25%", or why it stopped
    QString fileSpeed;       // "%dkb" while moving
};

// What the room asks of its window on the screen. The chat window implements it; tests
// record the calls.
class IChatRoomView
{
public:
    virtual ~IChatRoomView() = default;
    virtual void Present(IRoomWindow::EShow show) = 0;
    virtual bool IsMinimized() const = 0;
    // The window is the active window and not minimized: the user is looking at it.
    virtual bool IsActive() const { return false; }
    // The room is gone: the window closes for good.
    virtual void Destroy() = 0;
    virtual void SetTitle(const QString& title) = 0;
    // "<name> is typing" under the transcript, or empty.
    virtual void SetTypingLine(const QString& text) = 0;
    virtual void SetLoading(bool loading) = 0;
    // Lines [first, first + count) of Lines() are new.
    virtual void LinesInserted(int first, int count) = 0;
    // Read marks of shown lines changed.
    virtual void LinesChanged() = 0;
    // After an older page: the line that was on top before stays in view.
    virtual void KeepLineInView(int line) = 0;
    // A message from someone else arrived (sound and, when live, the caption flashes).
    virtual void Alert(bool live) = 0;
    // A file line's state, progress or file changed.
    virtual void FileLineChanged(int /*line*/) {}
};

// The room's remote support: what its window does with the remote-support messages of
// the room (the screen-sharing session lives a layer above the chat).
class IRoomRemote
{
public:
    virtual ~IRoomRemote() = default;
    virtual void Request(const SRemoteSupport& request) = 0;
    virtual void Result(const SRemoteSupport& result) = 0;
    virtual void Start(const SRemoteSupport& start) = 0;
};

// The state of one room's window without the window: entering the room, history page
// by page, messages live and from history, read marks, typing notices, members, and
// what waits for the first page. The session hands it the room's CHAT messages; the
// window hands it what the user does.
class CChatRoom : public IRoomWindow
{
public:
    using Sender = std::function<int(const QString& request)>;
    static constexpr int kPageSize = 20;
    static constexpr int kReadCheckMs = 2000;

    CChatRoom(const SChatRoomContext& context, COM_TXT::CXmlWork& work, Sender send, const QString& roomKey,
              int liveGuest = 0, bool fromList = false);
    ~CChatRoom() override;
    CChatRoom(const CChatRoom&) = delete;
    CChatRoom& operator=(const CChatRoom&) = delete;

    void SetView(IChatRoomView* view) { m_pView = view; }
    IChatRoomView* View() const { return m_pView; }
    // Told once when the room closes for good (its owner frees it afterwards).
    void SetOnClosed(std::function<void(CChatRoom*)> closed) { m_onClosed = std::move(closed); }
    void SetReadCheckInterval(int ms) { m_readTimer.setInterval(ms); }
    // The room's remote support, owned by the room from now on.
    void SetRemote(std::unique_ptr<IRoomRemote> remote);
    IRoomRemote* Remote() const { return m_pRemote.get(); }

    // ---- The session ----
    // The server made or found the room this window asked for.
    void Created(const QString& roomKey, const QString& type);
    // The member list of the room; new members get a notice.
    void SetMembers(const QList<COM_TXT::SRoomMember>& members, bool notices);
    void AddMessage(const COM_TXT::SChatMessage& message, bool live);
    // Something that may only show once the first history page is in (a file offer).
    void DeliverWhenLoaded(std::function<void()> delivery);
    // A file sent or offered now, at the end of the transcript. A line with the same
    // message number (history brought it first) takes the new values instead, keeping
    // where its transfer stands. Returns the line's index.
    int AddFileLine(SChatLine line);
    // The file line with this message number, or null.
    SChatLine* FileLine(const QString& number);
    // After a change to a file line: the window redraws it, the talk list marks the room.
    void FileLineChanged(const QString& number);

    // ---- The user ----
    // The window was shown (or activated): enter the room and fetch its newest page.
    void Shown();
    void Activated(bool active);
    // Enter in the composer: returns whether something was sent.
    bool SendText(const QString& composerText);
    // After every key release, with the composer's text.
    void KeyReleased(const QString& composerText);
    // The transcript was scrolled to its top.
    void ScrolledToTop();
    // The transcript drew these lines.
    void LinesDrawn(const QList<int>& lines);
    // The transcript drew the messages with these numbers.
    void MessagesDrawn(const QStringList& numbers);
    // The periodic read check (also run by the room's own timer).
    void CheckReads();
    // The leave button (after the question when there are messages).
    void Leave();
    // The close box: hides while there is history, else leaves; destroys when offline.
    void Close(bool connected);
    // The colleagues the user dropped on the window.
    void Invite(const QStringList& keys);

    // ---- State ----
    const QList<SChatLine>& Lines() const { return m_lines; }
    QString RoomKeyText() const { return m_strRoomKey; }
    qint64 FirstNumber() const { return m_nFirst; }
    qint64 NewestNumber() const { return m_nNewest; }
    bool Loaded() const { return m_bLoaded; }
    bool Loading() const { return m_bLoading; }
    bool AllOlderLoaded() const { return m_bAllOlder; }
    bool RoomAsked() const { return m_bRoomAsked; }
    bool HasMessages() const;
    QStringList MemberNames() const;
    // Two colleagues alone: one other member, no guest, not a live or guest chat.
    bool IsOneToOne() const;
    // The name the user gave the room, empty when it has none.
    QString Alias() const;
    // What tells this room from the others: its name, else its members.
    QString DisplayName() const;
    // The window title. Two open rooms that would read the same (the same people, one
    // of them having left the other) are numbered in the order they were opened.
    QString Title() const;
    // Every open room shows its current title (after a rename, a member change, a room
    // closing).
    void RefreshTitles();

    // IRoomWindow
    QString RoomKey() const override { return m_strRoomKey; }
    void Present(EShow show) override;
    void CloseRoom() override;
    void SetFirstMessageNumber(qint64 number) override { m_nFirst = number; }
    QStringList MemberKeys() const override;
    qint64 NewestMessageTime() const override;
    qint64 ReferenceTime() const override { return m_nReferenceTime; }
    void MessageRead(const QString& userKey, const QString& messageNumber) override;
    void AllRead(const QString& userKey, qint64 timestamp) override;
    void ShowTyping(const QString& userKey, const QString& status, const QString& userName) override;
    void MemberLeft(const QString& userKey, const QString& notice, qint64 stampMs) override;
    void FetchMissing(int messageCount) override;
    void ReceiveHistory(const SHistoryPage& page) override;
    // A request waits for the first history page; answers and starts go on at once.
    void RemoteRequest(const SRemoteSupport& request) override;
    void RemoteResult(const SRemoteSupport& result) override;
    void RemoteStart(const SRemoteSupport& start) override;
    void EntryChanged() override { RefreshTitles(); }
    bool FileTransferActive() const override;

private:
    struct SMember
    {
        QString key;
        QString name;
        bool guest = false;
    };
    void AskRoom();
    void RequestOlder(const QString& time);
    void FirstFromNewest(qint64 newest);
    // Inserts at position (-1: append) with the date-line rule; returns lines added.
    int InsertLine(SChatLine line, int position);
    // The index of the file line with this message number, or -1.
    int FileLineIndex(const QString& number) const;
    void UpdateEntry(const SChatLine& line, bool live, bool markUnread);
    void SendIfConnected(const QString& request);
    int OldestMessageIndex() const;
    int NewestMessageIndex() const;
    void RunDeliveries();

    QString Text(const char* key) const;
    // Who wrote a line: a colleague by the directory, a visitor by the name he came with.
    QString SenderName(const QString& key) const;
    void UpdateTitle();

    SChatRoomContext m_context;
    COM_TXT::CXmlWork& m_work;
    Sender m_send;
    IChatRoomView* m_pView = nullptr;
    QString m_strRoomKey;
    int m_nLiveGuest = 0;
    bool m_bFromList = false;
    qint64 m_nNewest = 0;
    qint64 m_nFirst = 0;
    qint64 m_nReferenceTime = 0;
    bool m_bRoomAsked = false;
    bool m_bLoaded = false;
    bool m_bLoading = false;
    bool m_bAllOlder = false;
    bool m_bTypingSent = false;
    bool m_bJustSent = false;
    bool m_bReady = false;
    int m_nInsertAt = -1; // where a DESC page goes
    QList<SChatLine> m_lines;
    QList<SMember> m_members;
    QSet<int> m_pendingReads;
    QList<std::function<void()>> m_deliveries;
    QTimer m_readTimer;
    std::function<void(CChatRoom*)> m_onClosed;
    bool m_bClosed = false;
    bool m_bBatch = false;
    QString m_strShownTitle; // title and header last handed to the view
    std::unique_ptr<IRoomRemote> m_pRemote;
};
