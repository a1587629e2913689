#pragma once

#include "CRemotePrograms.h"

#include "chat/CChatRoom.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class CDirectory;
class CLangTable;
class CRemoteBlock;
class CRemoteSupportDesk;

namespace COM_TXT {
class CXmlWork;
}

// What a room's window shows of remote support. The chat window implements it; tests
// record the calls.
class IRemoteSupportView
{
public:
    virtual ~IRemoteSupportView() = default;
    // A request box with accept and cancel for request `id`; the window comes up and
    // flashes.
    virtual void AddRemoteRequest(int id, const QString& text) = 0;
    // The box of request `id` has been answered: its buttons go.
    virtual void RemoteRequestAnswered(int id) = 0;
    // A system line at the end of the transcript.
    virtual void AddRemoteLine(const QString& text, qint64 timeMs) = 0;
    // The remote panel, whose close button ends the session.
    virtual void ShowRemotePanel(bool shown) = 0;
    // A message box (a program is missing, the desktop cannot be shared).
    virtual void TellRemote(const QString& text) = 0;
    // The window's id, written into the shared block.
    virtual quint32 RemoteWindowId() const = 0;
};

// Remote support in one room: a colleague asks to see this user's screen, the user
// accepts or refuses in the request box, the screen is shared through the relay the
// server opened for the request, and the colleague's viewer connects to it.
//
//   asked -> accepted -> sharing started -> connected (REMOTESTART sent) -> ended
//                                        -> failed (after kMaxAttempts tries)
//         -> refused
//
// The screen is shared only for a request the user accepted in this room's window:
// the same room, the same colleague, once, and only to the relay stored when the user
// accepted. The viewer runs only for a request this user sent to that colleague.
class CRemoteSupport : public QObject, public IRoomRemote
{
    Q_OBJECT
public:
    enum class EShare
    {
        None,      // nothing accepted
        Accepted,  // REMOTERESULT "1" sent; waiting for the server's go
        Running,   // the sharer runs (or waits to be tried again)
        Connected, // it reached the relay; the colleague's viewer was told to start
        Ended,
        Failed,
    };

    CRemoteSupport(CRemoteSupportDesk& desk, CChatRoom& room);
    ~CRemoteSupport() override;

    void SetView(IRemoteSupportView* view) { m_pView = view; }

    // IRoomRemote: the room's REMOTE, REMOTERESULT and REMOTESTART.
    void Request(const COM_TXT::SRemoteSupport& request) override;
    void Result(const COM_TXT::SRemoteSupport& result) override;
    void Start(const COM_TXT::SRemoteSupport& start) override;

    // The REMOTECONTROL button: asks the other member of a one-to-one room. False when
    // nothing was sent (the user was told why when it is something to act on).
    bool Ask();
    // The request box's accept (900) or cancel (901) button.
    void Answer(int requestId, bool accept);
    // The remote panel's close button: the sharing ends.
    void End();

    // ---- State ----
    EShare Share() const { return m_eShare; }
    bool Sharing() const { return m_eShare == EShare::Running || m_eShare == EShare::Connected; }
    // Tries after the first that failed (0 to kMaxAttempts).
    int Attempts() const { return m_nAttempts; }
    bool PanelShown() const { return m_bPanel; }
    // The request box waiting for an answer, 0 when none.
    int OpenRequest() const { return m_pending && !m_pending->answered ? m_pending->id : 0; }

signals:
    void sharingChanged(bool sharing);

private:
    struct SRelay
    {
        QString host;
        QString port;
        bool IsValid() const;
    };
    // A request to this user, from its box to its answer.
    struct SIncoming
    {
        int id = 0;
        QString peer;
        SRelay relay;
        bool answered = false;
    };
    // What the user accepted: shared once, to this relay.
    struct SAccepted
    {
        QString peer;
        SRelay relay;
        bool used = false;
    };
    // A request this user sent, until its viewer has run.
    struct SOutgoing
    {
        QString peer;
        SRelay relay;
    };

    QString Name(const QString& userKey) const;
    QString Text(const char* key) const;
    // The relay of a message: an empty address is the messenger server's.
    SRelay RelayOf(const COM_TXT::SRemoteSupport& message) const;
    bool ForThisRoom(const COM_TXT::SRemoteSupport& message) const;
    void Line(const QString& text);
    void Tell(const QString& text);
    // Whether this desktop can share and the sharer is installed; tells the user when not.
    bool CanShare();
    void StartSharing();
    void RunSharer();
    void OnSharerStarted();
    void OnSharerLine(const QString& line);
    void OnSharerFinished();
    void OnSharerFailedToStart();
    void Retry();
    void StopSharing(EShare state);
    void SetShare(EShare state);
    void ShowPanel(bool shown);

    CRemoteSupportDesk& m_desk;
    CChatRoom& m_room;
    IRemoteSupportView* m_pView = nullptr;
    std::shared_ptr<CRemoteBlock> m_pBlock;
    std::optional<SIncoming> m_pending;
    std::optional<SAccepted> m_accepted;
    std::optional<SOutgoing> m_outgoing;
    EShare m_eShare = EShare::None;
    int m_nAttempts = 0;
    int m_nLastRequestId = 0;
    bool m_bStopping = false; // the sharer was told to end: its end is no failure
    bool m_bPanel = false;
    std::unique_ptr<CChildProgram> m_pSharer;
    std::unique_ptr<CChildProgram> m_pViewer;
    QTimer m_panelTimer;
    QTimer m_retryTimer;
};

// What remote support reaches beyond the room: names, texts, the own key, the server's
// address, and the connection requests go out on.
struct SRemoteSupportContext
{
    const CDirectory& directory;
    const CLangTable& lang;
    std::function<QString()> ownKey;
    std::function<QString()> serverAddress; // the messenger server's host, no port
    std::function<int(const QString& request)> send;
    COM_TXT::CXmlWork& work;
};

// Remote support of the session: the programs, the shared block the rooms' windows
// share, and the requests this user sent that the server has not echoed yet.
class CRemoteSupportDesk : public QObject
{
    Q_OBJECT
public:
    explicit CRemoteSupportDesk(SRemoteSupportContext context, SRemotePrograms programs = {},
                                QObject* parent = nullptr);
    ~CRemoteSupportDesk() override;

    void SetPrograms(SRemotePrograms programs) { m_programs = std::move(programs); }
    const SRemotePrograms& Programs() const { return m_programs; }

    // The remote support of a room, for the room to own.
    std::unique_ptr<CRemoteSupport> ForRoom(CChatRoom& room);

    // Asks a colleague to share his screen (CHAT/REMOTE). False when nothing was sent;
    // `problem` then says why when the user can do something about it.
    bool Ask(const QString& peerKey, QString* problem = nullptr);
    // The server echoed a request this user sent to peerKey: true once per request sent.
    bool TakeAsked(const QString& peerKey);

    // Some room shares the screen now (the menu's remote entry is greyed meanwhile).
    bool AnySharing() const;

    // ---- For the rooms ----
    std::shared_ptr<CRemoteBlock> Block();
    const SRemoteSupportContext& Context() const { return m_context; }
    QString ServerAddress() const { return m_context.serverAddress ? m_context.serverAddress() : QString(); }
    QString OwnKey() const { return m_context.ownKey ? m_context.ownKey() : QString(); }
    int Send(const QString& request) const { return m_context.send ? m_context.send(request) : 0; }
    std::unique_ptr<CChildProgram> MakeProgram() const;
    // The full path of a program, empty when it is not installed.
    QString FindProgram(const QString& name) const;
    CRemotePrograms::EDesktop Desktop() const;
    // What the user is told when a program is missing: its Debian package.
    QString MissingText(const QString& program, const QString& package) const;
    // What the user is told when this desktop cannot be shared (the log hears it once).
    QString DesktopText(CRemotePrograms::EDesktop desktop);

private:
    SRemoteSupportContext m_context;
    SRemotePrograms m_programs;
    std::weak_ptr<CRemoteBlock> m_block;
    QHash<QString, int> m_asked; // peer key -> requests sent and not echoed yet
    QList<QPointer<CRemoteSupport>> m_rooms;
    bool m_bDesktopLogged = false;
};
