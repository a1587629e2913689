/*
 * Runs remote support for chat rooms. A CRemoteSupportDesk shared by all rooms holds the program
 * settings, the shared block and the count of requests sent, and gives each room a CRemoteSupport.
 * The room passes server messages to Request, Result and Start. On the asked side, Answer and then
 * the server's go lead to StartSharing and RunSharer, and the sharer's signals move m_eShare from
 * Running to Connected, then Ended or Failed, with retries in between. On the asking side, Start
 * launches the viewer once the sharer has reached the relay.
 */
#include "CRemoteSupport.h"

#include "CRemoteBlock.h"

#include "directory/CDirectory.h"
#include "protocol/CXmlWork.h"
#include "resources/CLangTable.h"
#include "resources/DiagLog.h"

#include <QDateTime>

using COM_TXT::SRemoteSupport;

// ---------------------------------------------------------------- the room

bool CRemoteSupport::SRelay::IsValid() const
{
    return CRemotePrograms::IsRelayHost(host) && CRemotePrograms::IsPort(port);
}

CRemoteSupport::CRemoteSupport(CRemoteSupportDesk& desk, CChatRoom& room)
    : m_desk(desk), m_room(room), m_pBlock(desk.Block())
{
    // Both timers are single-shot: each started sharer opens the panel once, and each failed
    // connection schedules one retry.
    m_panelTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    connect(&m_panelTimer, &QTimer::timeout, this, [this] {
        // The delay may outlast the session, so the panel opens only if sharing is still on when
        // the timer fires.
        if (Sharing())
            ShowPanel(true);
    });
    connect(&m_retryTimer, &QTimer::timeout, this, &CRemoteSupport::Retry);
}

// The programs are disconnected first, so whatever they emit while their objects stop them after
// this body no longer calls into this room.
CRemoteSupport::~CRemoteSupport()
{
    // The programs end with the room (their objects stop them when they go).
    if (m_pSharer)
        m_pSharer->disconnect(this);
    if (m_pViewer)
        m_pViewer->disconnect(this);
}

QString CRemoteSupport::Name(const QString& userKey) const
{
    const TreeCtrlItem* user = m_desk.Context().directory.FindUser(userKey);
    return user && !user->NAME.isEmpty() ? user->NAME : userKey;
}

QString CRemoteSupport::Text(const char* key) const
{
    return m_desk.Context().lang.Text(QString::fromLatin1(key));
}

CRemoteSupport::SRelay CRemoteSupport::RelayOf(const SRemoteSupport& message) const
{
    // An empty ip means the messenger server's own address, as ServerAddress gives it; the port
    // always comes from the message.
    return {message.ip.isEmpty() ? m_desk.ServerAddress() : message.ip, message.port};
}

bool CRemoteSupport::ForThisRoom(const SRemoteSupport& message) const
{
    return !message.roomKey.isEmpty() && message.roomKey == m_room.RoomKey();
}

void CRemoteSupport::Line(const QString& text)
{
    if (m_pView)
        m_pView->AddRemoteLine(text, QDateTime::currentMSecsSinceEpoch());
}

void CRemoteSupport::Tell(const QString& text)
{
    if (m_pView)
        m_pView->TellRemote(text);
}

void CRemoteSupport::Request(const SRemoteSupport& request)
{
    const QString own = m_desk.OwnKey();
    // Without an own key nothing can tell which side of the request this user is on.
    if (!ForThisRoom(request) || own.isEmpty())
        return;
    const SRelay relay = RelayOf(request);
    if (!relay.IsValid() || !CRemotePrograms::IsKey(request.myKey) ||
        !CRemotePrograms::IsKey(request.otherKey)) {
        DiagLog(QStringLiteral("remote support request in room %1 with an unusable relay or key; ignored")
                    .arg(m_room.RoomKey()));
        return;
    }
    // A request that names this user on both sides fits neither branch and is ignored.
    if (request.otherKey == own && request.myKey != own) {
        // A colleague asks for this user's screen. A newer request takes the place of
        // one not answered yet: the old box loses its buttons.
        if (m_pending && !m_pending->answered && m_pView)
            m_pView->RemoteRequestAnswered(m_pending->id);
        // Each new box gets the next id, so an answer for an older, replaced box fails the id
        // check in Answer.
        m_pending = SIncoming{++m_nLastRequestId, request.myKey, relay, false};
        if (m_pView)
            m_pView->AddRemoteRequest(m_pending->id, Name(request.myKey) + Text("REMOTE_YESNO"));
        return;
    }
    if (request.myKey == own && request.otherKey != own) {
        // The echo of a request this user sent.
        if (!m_desk.TakeAsked(request.otherKey)) {
            DiagLog(
                QStringLiteral("remote support request in room %1 that this program did not send; ignored")
                    .arg(m_room.RoomKey()));
            return;
        }
        m_outgoing = SOutgoing{request.otherKey, relay};
        Line(Name(request.otherKey) + Text("REMOTE_EX"));
    }
}

void CRemoteSupport::Answer(int requestId, bool accept)
{
    // Only the newest box can be answered, and only once.
    if (!m_pending || m_pending->answered || m_pending->id != requestId)
        return;
    const QString own = m_desk.OwnKey();
    if (accept && !CanShare())
        return; // the box stays: the user may install the program and accept then
    const QString result = accept ? QStringLiteral("1") : QStringLiteral("0");
    const SIncoming& request = *m_pending;
    // The answer goes back with the relay stored with the request, naming this user first and the
    // asker second.
    if (m_desk.Send(m_desk.Context().work.MakeRemoteResult(
            m_room.RoomKey(), request.relay.host, request.relay.port, own, request.peer, result)) <= 0)
        return; // not sent: the box keeps its buttons
    // The box is marked answered only after a successful send, and m_accepted then waits for the
    // server's go in Result.
    m_pending->answered = true;
    if (accept)
        m_accepted = SAccepted{request.peer, request.relay, false};
    if (m_pView)
        m_pView->RemoteRequestAnswered(request.id);
}

void CRemoteSupport::Result(const SRemoteSupport& result)
{
    const QString own = m_desk.OwnKey();
    if (!ForThisRoom(result) || own.isEmpty())
        return;
    if (result.myKey == own) {
        // The server's go for what this user answered: shared once, to the relay
        // stored when the user accepted.
        if (result.result != u"1" || !m_accepted || m_accepted->used || result.otherKey != m_accepted->peer) {
            if (result.result == u"1")
                DiagLog(
                    QStringLiteral("remote support answer in room %1 for no request accepted here; ignored")
                        .arg(m_room.RoomKey()));
            return;
        }
        m_accepted->used = true;
        m_nAttempts = 0;
        StartSharing();
        return;
    }
    if (result.otherKey != own)
        return;
    // The colleague answered a request this user sent.
    if (result.result == u"0") {
        // The outgoing request is dropped only when the refusal comes from its peer, but the
        // refusal line is shown either way.
        if (m_outgoing && m_outgoing->peer == result.myKey)
            m_outgoing.reset();
        Line(Name(result.myKey) + Text("REMOTE_CANCLE"));
        return;
    }
    if (result.result == u"1" && m_outgoing && m_outgoing->peer == result.myKey) {
        const SRelay relay = RelayOf(result);
        // An accepted answer may name another relay; only a valid one replaces the stored relay,
        // which Start then uses.
        if (relay.IsValid())
            m_outgoing->relay = relay;
    }
}

void CRemoteSupport::Start(const SRemoteSupport& start)
{
    const QString own = m_desk.OwnKey();
    if (!ForThisRoom(start) || own.isEmpty())
        return;
    // The sharer reached the relay: the viewer goes there, for a request sent from here.
    if (start.otherKey != own || !m_outgoing || m_outgoing->peer != start.myKey) {
        DiagLog(QStringLiteral("remote support start in room %1 for no request sent here; ignored")
                    .arg(m_room.RoomKey()));
        return;
    }
    // The request is taken out at once, so a repeated start for it finds nothing and cannot launch
    // a second viewer.
    const SOutgoing outgoing = *std::exchange(m_outgoing, std::nullopt);
    if (!outgoing.relay.IsValid() || !CRemotePrograms::IsKey(outgoing.peer))
        return;
    const SRemotePrograms& programs = m_desk.Programs();
    const QString viewer = m_desk.FindProgram(programs.viewer);
    if (viewer.isEmpty()) {
        Tell(m_desk.MissingText(programs.viewer, programs.viewerPackage));
        return;
    }
    m_pViewer = m_desk.MakeProgram();
    connect(m_pViewer.get(), &CChildProgram::failedToStart, this, [this](const QString& why) {
        DiagLog(QStringLiteral("remote support viewer could not start: %1").arg(why));
        const SRemotePrograms& p = m_desk.Programs();
        Tell(m_desk.MissingText(p.viewer, p.viewerPackage));
    });
    connect(m_pViewer.get(), &CChildProgram::finished, this, [](int exitCode, bool crashed) {
        DiagLog(QStringLiteral("remote support viewer ended (%1)")
                    .arg(crashed ? QStringLiteral("crashed") : QString::number(exitCode)));
    });
    m_pViewer->Start(viewer, CRemotePrograms::ViewerArguments(outgoing.relay.host, outgoing.relay.port));
}

bool CRemoteSupport::Ask()
{
    // Only a one-to-one room asks, and it asks for the room's first member key.
    if (!m_room.IsOneToOne())
        return false;
    QString problem;
    if (m_desk.Ask(m_room.MemberKeys().constFirst(), &problem))
        return true;
    // Ask can fail without a problem text, for example when the message is not sent or a key is
    // unusable; the user then sees nothing.
    if (!problem.isEmpty())
        Tell(problem);
    return false;
}

// ---------------------------------------------------------------- sharing

bool CRemoteSupport::CanShare()
{
    // Only an X11 desktop can be shared; Wayland and a missing display each get their own text.
    const CRemotePrograms::EDesktop desktop = m_desk.Desktop();
    if (desktop != CRemotePrograms::EDesktop::X11) {
        Tell(m_desk.DesktopText(desktop));
        return false;
    }
    const SRemotePrograms& programs = m_desk.Programs();
    if (m_desk.FindProgram(programs.sharer).isEmpty()) {
        Tell(m_desk.MissingText(programs.sharer, programs.sharerPackage));
        return false;
    }
    return true;
}

void CRemoteSupport::StartSharing()
{
    // A session still running ends first: one sharer per room.
    if (Sharing())
        StopSharing(EShare::Ended);
    // Each failed check ends in Failed, with CanShare's own message when that check is the one
    // that fails.
    if (!m_accepted->relay.IsValid() || !CRemotePrograms::IsKey(m_desk.OwnKey()) || !CanShare()) {
        SetShare(EShare::Failed);
        return;
    }
    // The record goes into the block before the sharer starts, with window id 0 when the room has
    // no view.
    if (m_pBlock)
        m_pBlock->WriteRecord(m_pView ? m_pView->RemoteWindowId() : 0, m_desk.OwnKey());
    SetShare(EShare::Running);
    RunSharer();
}

void CRemoteSupport::RunSharer()
{
    const SRemotePrograms& programs = m_desk.Programs();
    const QString sharer = m_desk.FindProgram(programs.sharer);
    if (sharer.isEmpty()) {
        OnSharerFailedToStart();
        return;
    }
    // The previous sharer is cut off first, so its late signals cannot touch the new run's state.
    if (m_pSharer)
        m_pSharer->disconnect(this);
    m_pSharer = m_desk.MakeProgram();
    // Cleared for the new run, so this sharer's end is judged by the state and not taken for a
    // requested stop.
    m_bStopping = false;
    connect(m_pSharer.get(), &CChildProgram::started, this, &CRemoteSupport::OnSharerStarted);
    connect(m_pSharer.get(), &CChildProgram::outputLine, this, &CRemoteSupport::OnSharerLine);
    connect(m_pSharer.get(), &CChildProgram::finished, this, &CRemoteSupport::OnSharerFinished);
    connect(m_pSharer.get(), &CChildProgram::failedToStart, this, [this](const QString& why) {
        DiagLog(QStringLiteral("remote support sharer could not start: %1").arg(why));
        OnSharerFailedToStart();
    });
    m_pSharer->Start(sharer,
                     CRemotePrograms::SharerArguments(m_accepted->relay.host, m_accepted->relay.port));
}

void CRemoteSupport::OnSharerStarted()
{
    // Sharing is running: the panel comes a little later, unless it is there already.
    if (!m_bPanel && !m_panelTimer.isActive())
        m_panelTimer.start(m_desk.Programs().panelDelayMs);
}

void CRemoteSupport::OnSharerLine(const QString& line)
{
    DiagDetail(QStringLiteral("remote support sharer: %1").arg(line));
    // Only the first connected line counts: after it the state is Connected, and later lines are
    // only logged.
    if (m_eShare != EShare::Running || !CRemotePrograms::IsConnectedLine(line))
        return;
    // Connected: the colleague's viewer may come.
    SetShare(EShare::Connected);
    // This message lets the asker's program launch its viewer, which Start does on that side.
    m_desk.Send(m_desk.Context().work.MakeRemoteStart(m_room.RoomKey(), m_desk.OwnKey(), m_accepted->peer));
}

void CRemoteSupport::OnSharerFinished()
{
    if (m_bStopping) {
        m_bStopping = false;
        return;
    }
    if (m_eShare == EShare::Connected) {
        // The session is over (the viewer left or the connection went).
        StopSharing(EShare::Ended);
        return;
    }
    if (m_eShare == EShare::Running) {
        // It could not connect: tried again a little later.
        m_retryTimer.start(m_desk.Programs().retryMs);
    }
}

void CRemoteSupport::OnSharerFailedToStart()
{
    const SRemotePrograms& programs = m_desk.Programs();
    StopSharing(EShare::Failed);
    Tell(m_desk.MissingText(programs.sharer, programs.sharerPackage));
}

void CRemoteSupport::Retry()
{
    if (m_eShare != EShare::Running)
        return;
    // m_nAttempts starts at 0 for each go, so there is the first run plus up to 20 reruns; the
    // failure after the 20th rerun reports REMOTE_FAIL.
    if (m_nAttempts >= SRemotePrograms::kMaxAttempts) {
        StopSharing(EShare::Failed);
        Line(Text("REMOTE_FAIL"));
        return;
    }
    ++m_nAttempts;
    RunSharer();
}

void CRemoteSupport::End()
{
    if (Sharing())
        StopSharing(EShare::Ended);
    else
        ShowPanel(false);
}

void CRemoteSupport::StopSharing(EShare state)
{
    m_panelTimer.stop();
    m_retryTimer.stop();
    // Stop is asked only of a running sharer, and m_bStopping tells OnSharerFinished to ignore the
    // end that follows.
    if (m_pSharer && m_pSharer->IsRunning()) {
        m_bStopping = true;
        m_pSharer->Stop();
    }
    ShowPanel(false);
    SetShare(state);
}

void CRemoteSupport::SetShare(EShare state)
{
    const bool was = Sharing();
    m_eShare = state;
    if (was != Sharing())
        emit sharingChanged(Sharing());
}

void CRemoteSupport::ShowPanel(bool shown)
{
    if (m_bPanel == shown)
        return;
    m_bPanel = shown;
    if (m_pView)
        m_pView->ShowRemotePanel(shown);
}

// ---------------------------------------------------------------- the session

CRemoteSupportDesk::CRemoteSupportDesk(SRemoteSupportContext context, SRemotePrograms programs,
                                       QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_programs(std::move(programs))
{}

CRemoteSupportDesk::~CRemoteSupportDesk() = default;

std::unique_ptr<CRemoteSupport> CRemoteSupportDesk::ForRoom(CChatRoom& room)
{
    auto remote = std::make_unique<CRemoteSupport>(*this, room);
    // Destroyed rooms leave null QPointers; they are pruned each time a room is added, so the list
    // does not keep growing.
    m_rooms.removeAll(nullptr);
    m_rooms.append(remote.get());
    return remote;
}

bool CRemoteSupportDesk::Ask(const QString& peerKey, QString* problem)
{
    const QString own = OwnKey();
    if (own.isEmpty() || peerKey == own || !CRemotePrograms::IsKey(peerKey))
        return false;
    if (FindProgram(m_programs.viewer).isEmpty()) {
        if (problem)
            *problem = MissingText(m_programs.viewer, m_programs.viewerPackage);
        return false;
    }
    if (Send(m_context.work.MakeRemote(peerKey)) <= 0)
        return false;
    // Counted per peer: two asks to one colleague allow two echoes, each taken by TakeAsked.
    ++m_asked[peerKey];
    return true;
}

bool CRemoteSupportDesk::TakeAsked(const QString& peerKey)
{
    const auto it = m_asked.find(peerKey);
    if (it == m_asked.end())
        return false;
    // The entry goes when its count reaches zero, so m_asked holds only peers with sends
    // outstanding.
    if (--it.value() <= 0)
        m_asked.erase(it);
    return true;
}

bool CRemoteSupportDesk::AnySharing() const
{
    for (const QPointer<CRemoteSupport>& room : m_rooms) {
        if (room && room->Sharing())
            return true;
    }
    return false;
}

std::shared_ptr<CRemoteBlock> CRemoteSupportDesk::Block()
{
    // One block while any room's window exists; it goes with the last of them.
    std::shared_ptr<CRemoteBlock> block = m_block.lock();
    // The desk keeps only a weak reference and the rooms hold the block, so a room opened after
    // all others have closed gets a new block.
    if (!block) {
        block = std::make_shared<CRemoteBlock>(m_programs.blockName);
        m_block = block;
    }
    return block;
}

std::unique_ptr<CChildProgram> CRemoteSupportDesk::MakeProgram() const
{
    return m_programs.factory ? m_programs.factory() : CProcessChildProgram::Factory()();
}

QString CRemoteSupportDesk::FindProgram(const QString& name) const
{
    return m_programs.find ? m_programs.find(name) : CChildProgram::Find(name);
}

CRemotePrograms::EDesktop CRemoteSupportDesk::Desktop() const
{
    return m_programs.desktop ? m_programs.desktop()
                              : CRemotePrograms::DesktopOf(QProcessEnvironment::systemEnvironment());
}

QString CRemoteSupportDesk::MissingText(const QString& program, const QString& package) const
{
    DiagLog(QStringLiteral("remote support: %1 is not installed (Debian package %2)").arg(program, package));
    return m_context.lang.Text(QStringLiteral("REMOTE_INSTALL")).arg(program, package);
}

QString CRemoteSupportDesk::DesktopText(CRemotePrograms::EDesktop desktop)
{
    const bool wayland = desktop == CRemotePrograms::EDesktop::Wayland;
    // Logged once per desk, although every refused share shows the text.
    if (!m_bDesktopLogged) {
        m_bDesktopLogged = true;
        DiagLog(wayland
                    ? QStringLiteral("remote support: the desktop runs on Wayland; the screen is not shared")
                    : QStringLiteral("remote support: no X display; the screen is not shared"));
    }
    return m_context.lang.Text(wayland ? QStringLiteral("REMOTE_WAYLAND")
                                       : QStringLiteral("REMOTE_NODISPLAY"));
}
