/*
 * Runs the messenger's top-level window. It owns the session controller and fills it with
 * factories and callbacks for rooms, server fetches, calls, notices and idle time, then reacts to
 * the session's signals by switching panes, opening windows and updating the tray. A stacked
 * layout holds the login pane and the main pane. The main pane exists only while signed in, so
 * every use of m_pMain checks for null. Most windows opened here have no parent and opt out of
 * quit-on-close; several are deleted explicitly or on close, and closing this window hides it,
 * minimizes it or exits, depending on whether there is a tray and a session.
 */
#include "CPellanorDlg.h"

#include "CertificateQuestion.h"

#include "CAppIcon.h"
#include "CBmpMenuButton.h"
#include "CChatDlg.h"
#include "CDesktopNotifier.h"
#include "CDlgChatHistory.h"
#include "CDlgLogin.h"
#include "CDlgLoingCard.h"
#include "CDlgMain.h"
#include "CDlgMessageBox.h"
#include "CDlgSipStart.h"
#include "CDlgWisperRead.h"
#include "CDlgWisperWrite.h"
#include "CIdleTime.h"
#include "CLockCurtain.h"
#include "CLockMessDlg.h"
#include "CNoticeDesk.h"
#include "CTalkListModel.h"
#include "CTaskbarNotifier.h"
#include "CTrayIcon.h"
#include "app/CAppMenus.h"
#include "app/CCompanionPrograms.h"
#include "app/CGroupwareLinks.h"
#include "app/CMainData.h"
#include "app/CReceivedFiles.h"
#include "app/CRoomPictures.h"
#include "app/CServerDiscovery.h"
#include "app/CSessionController.h"
#include "app/CSharedBlock.h"
#include "app/CTermSignals.h"
#include "app/CTimeCard.h"
#include "directory/CPhotoCache.h"
#include "integrations/CBaresipPhone.h"
#include "integrations/CCallDesk.h"
#include "integrations/CRemoteSupport.h"
#include "resources/DiagLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStackedLayout>

#include <optional>

namespace DLG_UI {

CPellanorDlg::CPellanorDlg(CMainData& data, const STimings& timings, QWidget* parent)
    : QWidget(parent), m_data(data), m_pCurtain(new CLockCurtain(this))
{
    m_strCaption = QStringLiteral("Orbelin Talk");
    setWindowTitle(m_strCaption);
    setMinimumSize(360, 650);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 242));
    setPalette(palette);

    QSettings registry;
    m_pDiscovery = std::make_unique<CServerDiscovery>(data.m_server, SDiscoveryConfig::Load(registry));
    m_pSharedBlock = std::make_unique<CSharedBlock>();
    // The session is built before any lambda below that reaches m_pSession. Files(), Pictures()
    // and the setters are used right away, so nothing that needs the session can be moved above
    // this line.
    m_pSession = std::make_unique<CSessionController>(data, *this, m_trusted, timings);
    m_pSession->SetSharedBlock(m_pSharedBlock.get());
    // Files for colleagues without a room yet ask for one as a chat would.
    m_pSession->Files().SetRoomAsker(
        [this](const QStringList& keys) { return m_pMain && m_pMain->Commands().StartChat(keys); });
    connect(&m_pSession->Files(), &CRoomFiles::problem, this,
            [this](const QString&, const QString& text) { TellFileProblem(text); });
    m_pIdle = new CIdleTime(this);
    m_pSession->SetIdleSource([this] { return m_pIdle->IdleMs(); });
    // winId() gives the window a native handle now, before it is first shown, so the shared block
    // receives a usable id.
    m_pSharedBlock->SetWindowId(quint32(winId()));
    m_pSession->SetServerFetch([this](const QString& host, std::function<void(bool)> done) {
        // One outcome per fetch; a later fetch replaces this connection.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection =
            connect(m_pDiscovery.get(), &CServerDiscovery::finished, this, [connection, done](bool ok) {
                // The handler disconnects itself before calling done, so a later finished signal
                // cannot call this done a second time, even if done starts a new fetch.
                QObject::disconnect(*connection);
                done(ok);
            });
        m_pDiscovery->Fetch(host);
    });

    // Every room gets its window on the screen.
    m_pSession->SetRoomViewFactory([this](CChatRoom& room) -> IChatRoomView* {
        // The chat window has no parent. It opts out of quit-on-close so that closing the last
        // chat while the main window sits hidden in the tray does not end the application.
        auto* window = new CChatDlg(m_data, room, [this] { return m_pSession->IsLoggedIn(); });
        window->setAttribute(Qt::WA_QuitOnClose, false);
        // A dropped connection shows in the chat windows as in the main pane.
        const auto showConnection = [this, window] {
            window->ShowConnection(CConnectionLine::TextFor(m_data, m_pSession.get()));
        };
        showConnection();
        // The window is the connection's context, so the connection goes away when that window is
        // destroyed.
        connect(m_pSession.get(), &CSessionController::stateChanged, window, showConnection);
        window->SetFiles(&m_pSession->Files());
        window->SetPictures(&m_pSession->Pictures());
        window->SetLockedSource([this] { return m_pSession->IsLocked(); });
        // Buttons whose features are not in this version say so in the log.
        window->SetFeatureEntry([](int button, CChatRoom& room) {
            DiagLog(QStringLiteral("chat button %1 in room %2: not available in this version")
                        .arg(button)
                        .arg(room.RoomKey()));
        });
        return window;
    });

    // Pictures shared in a room reach its window (opened when needed) and its capture
    // window.
    const auto roomOf = [this](const QString& roomKey) {
        // The result is null when no window comes back or it is not a CChatRoom; every handler
        // below checks for that before going on.
        return dynamic_cast<CChatRoom*>(m_data.m_roomWindows.FindOrCreate(roomKey, 0, true));
    };
    const auto windowOf = [](CChatRoom* room) {
        // A room whose view is not a CChatDlg gives null, and the picture signal is dropped for
        // it.
        return room ? dynamic_cast<CChatDlg*>(room->View()) : nullptr;
    };
    CRoomPictures& pictures = m_pSession->Pictures();
    connect(&pictures, &CRoomPictures::pictureStarted, this,
            [this, roomOf, windowOf](const QString& roomKey, const QString& senderKey) {
                CChatRoom* room = roomOf(roomKey);
                if (!room)
                    return;
                const TreeCtrlItem* sender = m_data.m_directory.FindUser(senderKey);
                // When the sender is not in the directory, the raw key is shown in place of a
                // name.
                const QString name = sender ? sender->NAME : senderKey;
                // After the room's first page, like everything else that comes in.
                room->DeliverWhenLoaded([room, name, windowOf] {
                    if (CChatDlg* window = windowOf(room))
                        window->PictureStarted(name);
                });
            });
    connect(&pictures, &CRoomPictures::pictureArrived, this,
            [roomOf, windowOf](const QString& roomKey, const QString&, const QString&) {
                // Unlike pictureStarted, arrivals and strokes go straight to the window without
                // waiting for the room's first page.
                if (CChatDlg* window = windowOf(roomOf(roomKey)))
                    window->PictureArrived();
            });
    connect(&pictures, &CRoomPictures::strokeArrived, this,
            [roomOf, windowOf](const QString& roomKey, const QString&, const SPictureStroke& stroke) {
                if (CChatDlg* window = windowOf(roomOf(roomKey)))
                    window->StrokeArrived(stroke.points, stroke.pen1, stroke.pen2);
            });
    connect(&pictures, &CRoomPictures::strokesCleared, this, [roomOf, windowOf](const QString& roomKey) {
        if (CChatDlg* window = windowOf(roomOf(roomKey)))
            window->StrokesCleared();
    });

    // Guest chat: the waiting visitors, and a visitor someone else took first.
    connect(m_pSession.get(), &CSessionController::guestList, this, &CPellanorDlg::ShowGuestList);
    connect(m_pSession.get(), &CSessionController::guestNotTaken, this,
            [this] { ShowMessage(QStringLiteral("GUEST_TAKEN"), QStringLiteral("GUEST_TITLE")); });
    SetUpCalls();

    // Every memo opens its own reading window (kept hidden while locked).
    connect(m_pSession.get(), &CSessionController::memoArrived, this, &CPellanorDlg::OpenMemo);

    // Notices: a click opens what the notice announces.
    m_pNotices = new CNoticeDesk(m_data, *m_pSession, this);
    connect(m_pNotices, &CNoticeDesk::chatWithRequested, this, [this](const QString& userKey) {
        if (m_pMain && m_pSession->IsLoggedIn())
            m_pMain->Commands().StartChat({userKey});
    });
    connect(m_pNotices, &CNoticeDesk::roomRequested, this, [this](const QString& roomKey) {
        if (m_pSession->IsLoggedIn())
            m_data.m_roomWindows.FindOrCreate(roomKey, 1, true);
    });
    // A groupware notice opens its page in the browser, signed in with a one-time key.
    connect(m_pNotices, &CNoticeDesk::groupwareRequested, this, [this](int kind, const QString& reference) {
        if (m_pMain && m_pSession->IsLoggedIn())
            m_pMain->Commands().OpenNoticePage(kind, reference);
    });

    m_pDesktopNotices = new CDesktopNotifier(QDBusConnection::sessionBus(), this);
    m_pDesktopNotices->SetLockedSource([this] { return m_pSession->IsLocked(); });
    m_pDesktopNotices->SetPresenceTitles(data.Text(QStringLiteral("LOGIN")),
                                         data.Text(QStringLiteral("LOGOUT")));
    connect(m_pDesktopNotices, &CDesktopNotifier::clicked, m_pNotices, &CNoticeDesk::Clicked);
    // The display is chosen anew for every notice, so a change of platform support or style
    // applies to the next notice.
    m_pNotices->SetDisplayFor([this](const SNotice& notice) { return NoticeDisplayFor(notice); });

    m_pStack = new QStackedLayout(this);
    m_pLogin = new CDlgLogin(data, timings, this);
    // The login pane is the first widget in the stack, so it is the one shown until ShowMainPane
    // switches.
    m_pStack->addWidget(m_pLogin);
    connect(m_pLogin, &CDlgLogin::loginRequested, this,
            [this](const QString& id, const QString& password, const QString& server, bool autoLogin) {
                m_pSession->Login(id, password, server, autoLogin);
            });

    // Reminders of unread groupware items pop up like other notices.
    connect(&m_pSession->Reminders(), &CAlarmCheck::reminder, m_pNotices, &CNoticeDesk::Reminder);
    m_companions = std::make_unique<CCompanionPrograms>(data.ProgramDir(),
                                                        [](const QString& program, const QStringList& args) {
                                                            // Started detached, so a companion keeps running
                                                            // after this program exits.
                                                            return QProcess::startDetached(program, args);
                                                        });
    m_pTimeCard = new CTimeCard(this);
    connect(m_pTimeCard, &CTimeCard::answered, this,
            [this](const QString& textKey) { ShowMessage(textKey, QStringLiteral("MESSENGER")); });
    connect(m_pTimeCard, &CTimeCard::workingTimes, this, [this](const QString& start, const QString& end) {
        if (m_pMain)
            m_pMain->SetWorkingTimes(start, end);
    });
    if (CTrayIcon::Available()) {
        // Where the hidden window comes back from.
        m_pTray = new CTrayIcon(data, this);
        connect(m_pTray, &CTrayIcon::activated, this, &CPellanorDlg::UnlockAndShow);
        connect(m_pTray, &CTrayIcon::commandChosen, this, &CPellanorDlg::RunAppCommand);
        m_pTray->SetMenuSource([this] {
            // The menu is built each time the tray asks for it, so it matches the lock and login
            // state at that moment and then passes through Offered.
            return Offered(CAppMenus(m_data).TrayMenu(m_pSession->IsLocked(), m_pSession->IsLoggedIn()));
        });
        m_pTray->SetCounters(&m_pSession->Counters());
        m_pTray->Show();
        // Not connected shows in the panel too, and clears with the session.
        connect(m_pSession.get(), &CSessionController::stateChanged, this,
                [this] { m_pTray->SetStatus(TrayStatus()); });
        // This flag is what lets closeEvent hide the window: it is set only when a tray icon
        // exists to bring the window back.
        m_bCloseHides = true;
    }
}

CPellanorDlg::~CPellanorDlg()
{
    // A call window is a window of its own; it does not outlive the program's main one.
    delete m_pCallWindow.data();
    m_pSession->Shutdown();
    // Popups are parentless as well. Entries whose popup already deleted itself are null and are
    // skipped by the delete.
    for (const QPointer<CTaskbarNotifier>& popup : std::as_const(m_popups))
        delete popup.data();
}

void CPellanorDlg::closeEvent(QCloseEvent* event)
{
    // Set by Exit, so that the close() it calls is let through instead of hiding again.
    if (m_bExiting) {
        event->accept();
        return;
    }
    // The messenger keeps running in the tray; the window only hides. Without a tray
    // there would be no way back from hiding: a signed-in messenger goes to the task bar
    // instead (its menu button exits), and one signed out simply ends.
    event->ignore();
    if (m_bCloseHides) {
        hide();
    } else if (m_pSession->IsLoggedIn()) {
        showMinimized();
    } else {
        Exit();
    }
}

void CPellanorDlg::Exit()
{
    // The order matters: the session ends first, then the flag lets close() through, then the
    // event loop is told to quit.
    m_pSession->Shutdown(); // logs out when logged in, visible or not
    m_bExiting = true;
    close();
    QApplication::quit();
}

void CPellanorDlg::ExitOn(CTermSignals& termSignals)
{
    connect(&termSignals, &CTermSignals::terminationRequested, this, &CPellanorDlg::Exit);
}

void CPellanorDlg::UnlockAndShow()
{
    // While locked, showing is left to the session, which decides what unlocking takes.
    if (m_pSession->IsLocked()) {
        m_pSession->UnlockAndShow();
        return;
    }
    if (isHidden())
        CLockCurtain::KeepPlace(this); // back where it was when it went to the tray
    showNormal();
    raise();
    activateWindow();
}

void CPellanorDlg::ShowMessage(const QString& textKey, const QString& captionKey)
{
    // Each shown text key is recorded in m_messages, in order, before the box opens.
    m_messages << textKey;
    // The box is window-modal through open() and deletes itself on close; the object name carries
    // the key so the box can be found by it.
    auto* box = new CDlgMessageBox(m_data, textKey, captionKey, false, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("message:") + textKey);
    box->open();
}

void CPellanorDlg::StartLoginAnimation()
{
    m_pLogin->StartAnimation();
}

void CPellanorDlg::StopLoginAnimation()
{
    m_pLogin->StopAnimation();
}

void CPellanorDlg::ShowLoginPane()
{
    if (m_pTray)
        m_pTray->SetStatus(0); // signed out
    m_pLogin->StopAnimation();
    // The typed password is forgotten each time the login pane comes back after a session.
    m_pLogin->ForgetTypedPassword();
    m_pLogin->SetAutoLoginLabel();
    m_pStack->setCurrentWidget(m_pLogin);
}

void CPellanorDlg::ShowMainPane(bool first)
{
    // A login soon after a logout: the old pane is out of the stack but its deletion is
    // still pending. It goes now, before the new one takes over the directory and the
    // talk list (its destructor lets go of both).
    if (m_pMain && m_pStack->indexOf(m_pMain) < 0)
        delete m_pMain;
    // The pane and its connections are built once per login. When it still exists (the same pane
    // shown again), Rebuild refreshes it instead.
    if (!m_pMain) {
        m_pMain = new CDlgMain(m_data, m_pSession.get(), this);
        m_pMain->SetWebBase(WebBase());
        // The last status the session reported is kept in m_nShownStatus, so a pane built later
        // starts with it.
        m_pMain->StatusButton()->ShowCode(m_nShownStatus);
        connect(m_pMain->StatusButton(), &COM_CONTROL::CBmpMenuButton::statusChosen, this,
                [this](int code) { m_pSession->ChangeOwnStatus(code); });
        connect(m_pMain, &CDlgMain::unreadTotalChanged, this, &CPellanorDlg::UpdateTitle);
        connect(m_pMain, &CDlgMain::featureRequested, this, &CPellanorDlg::OpenFeature);
        // One screen is shared at a time: the entry is greyed while a room shares.
        m_pMain->Commands().SetRemoteRunning([this] { return m_pSession->Remote().AnySharing(); });
        connect(m_pMain, &CDlgMain::filesForPeople, this, &CPellanorDlg::SendFilesTo);
        connect(m_pMain, &CDlgMain::appCommand, this, &CPellanorDlg::RunAppCommand);
        m_pMain->SetMenuSource(
            [this] { return Offered(CAppMenus(m_data).PaneMenu(m_pSession->IsLoggedIn())); });
        // The time card runs its pages itself with the key.
        for (const int kind :
             {CGroupwareLinks::kArrival, CGroupwareLinks::kLeaving, CGroupwareLinks::kArrivalConfirmed})
            m_pMain->Commands().SetKeyTaker(kind, [this, kind](const QString& key) {
                m_pTimeCard->Start(
                    {WebBase(), kind, key, m_data.m_session.OwnKey(), m_data.m_session.strLoginId});
            });
        // The web disk takes its key itself.
        m_pMain->Commands().SetKeyTaker(CGroupwareLinks::kWebDisk, [this](const QString& key) {
            TellCompanion(m_companions->WebDisk(key));
        });
        // The title picks up the new pane's unread count before the pane is shown.
        UpdateTitle(m_pMain->UnreadTotal());
        m_pStack->addWidget(m_pMain);
    } else {
        m_pMain->Rebuild();
    }
    m_pLogin->StopAnimation();
    m_pStack->setCurrentWidget(m_pMain);
    // Arrival recorded at every login when the user wants it.
    if (first && m_data.m_setting.m_strAutoFunch == u"1")
        m_pMain->Commands().OpenGroupwarePage(CGroupwareLinks::kArrival);
}

CDlgWisperRead* CPellanorDlg::OpenMemo(const COM_TXT::SMemoRecord& memo)
{
    // The reading window has no parent; requests it makes go through the session's Send.
    auto* window = new CDlgWisperRead(
        m_data, m_pSession->Work(), [this](const QString& request) { return m_pSession->Send(request); },
        memo);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->SetWebBase(WebBase());
    connect(window, &CDlgWisperRead::replyRequested, this,
            [this](const QString& html, const QStringList& keys, const QRect& geometry) {
                // The reply writer opens at the reader's geometry with the reader's markup and
                // people.
                OpenMemoWriter(keys, html, geometry);
            });
    window->show();
    return window;
}

CDlgWisperWrite* CPellanorDlg::OpenMemoWriter(const QStringList& keys, const QString& html,
                                              const QRect& geometry)
{
    auto* window = new CDlgWisperWrite(m_data, m_pSession->Work(),
                                       [this](const QString& request) { return m_pSession->Send(request); });
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->SetWebBase(WebBase());
    window->SetSignedIn([this] { return m_pSession->IsLoggedIn(); });
    // Keys that are not in the directory are skipped silently, so the writer may open with fewer
    // people than keys, or none.
    QList<TreeCtrlItem*> people;
    for (const QString& key : keys)
        if (TreeCtrlItem* user = m_data.m_directory.FindUser(key))
            people << user;
    window->AddNodes(people);
    // An empty html leaves the writer's own starting content; an invalid geometry leaves its
    // default placement.
    if (!html.isEmpty())
        window->SetInitialHtml(html);
    if (geometry.isValid())
        window->setGeometry(geometry);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void CPellanorDlg::OpenFeature(int command, const QStringList& keys)
{
    switch (command) {
    case MainCommand::Whisper:
    case MainCommand::GroupWhisper:
        if (m_pSession->IsLoggedIn())
            OpenMemoWriter(keys);
        return;
    case MainCommand::TalkLog:
        if (m_pSession->IsLoggedIn())
            OpenHistory();
        return;
    case MainCommand::VoiceTalk:
    case MainCommand::FaceTalk:
        // Call runs only when signed in with exactly one person. When it returns false and a call
        // window exists, that window is brought forward in place of a second call.
        if (m_pSession->IsLoggedIn() && keys.size() == 1 &&
            !m_pCalls->Call(keys.first(), command == MainCommand::FaceTalk) && m_pCallWindow) {
            // One call at a time: the one in progress comes forward.
            m_pCallWindow->show();
            m_pCallWindow->raise();
            m_pCallWindow->activateWindow();
        }
        return;
    case MainCommand::Remote:
        AskRemoteSupport(keys);
        return;
    case MainCommand::SendFile: {
        if (!m_pSession->IsLoggedIn())
            return;
        const QString folder = m_data.m_setting.SendFileFolder();
        // m_chooseFiles, when set, replaces the file dialog. A cancelled choice yields an empty
        // list, which SendFilesTo ignores.
        const QStringList paths =
            m_chooseFiles ? m_chooseFiles()
                          : QFileDialog::getOpenFileNames(this, m_data.Text(QStringLiteral("FILE")),
                                                          folder.isEmpty() ? QDir::homePath() : folder,
                                                          QStringLiteral("All Files (*)"));
        SendFilesTo(keys, paths);
        return;
    }
    default:
        // Talk and the logs come with their own windows;
        // until they are there the entries say so in the log and do nothing else.
        DiagLog(QStringLiteral("command %1 for %2 people: not available in this version")
                    .arg(command)
                    .arg(keys.size()));
    }
}

void CPellanorDlg::SetUpCalls()
{
    // This default factory is used until SetSoftPhoneFactory replaces it. The desk calls through
    // m_phones at call time, so a replacement made later still applies.
    m_phones = [this]() -> std::unique_ptr<COrbelinSoftPhoneEx> {
        CBaresipPhone::SConfig config;
        // The engine's own log beside the program's other logs.
        const QString settingsFile = m_data.m_setting.Config().filePath;
        const QString folder = settingsFile.isEmpty() ? CMainData::DefaultMessengerDir()
                                                      : QFileInfo(settingsFile).absolutePath();
        // For a settings file in folder F, the engine logs to F/OrbelinMessengerLog/sip.log;
        // without a settings file, the messenger's default folder takes F's place.
        config.logFile = folder + QStringLiteral("/OrbelinMessengerLog/sip.log");
        config.transport = m_data.m_server.m_strSipProtocol;
        return std::make_unique<CBaresipPhone>(config);
    };
    m_pCalls = new CCallDesk(
        m_pSession->Work(), [this](const QString& request) { return m_pSession->Send(request); },
        m_data.m_directory, this);
    // A null phone comes back when the factory has been cleared.
    m_pCalls->SetPhoneFactory([this] { return m_phones ? m_phones() : nullptr; });
    // The setup is read from the data at each call, so changes made between calls are picked up.
    // An empty port falls back to "5060".
    m_pCalls->SetSetupSource([this] {
        const CMainSetting& setting = m_data.m_setting;
        SCallSetup setup;
        setup.ownKey = m_data.m_session.OwnKey();
        // The server list names the SIP server (the messenger's host when it does not).
        setup.server = m_data.m_server.m_strSipIp;
        setup.port =
            m_data.m_server.m_strSipPort.isEmpty() ? QStringLiteral("5060") : m_data.m_server.m_strSipPort;
        setup.number = m_data.m_session.strMySip;
        setup.password = m_data.m_session.strMySipPass;
        setup.speaker = setting.m_strAudioOutput;
        setup.microphone = setting.m_strAudioInput;
        setup.camera = setting.m_strVideoName;
        return setup;
    });
    // Calls count as ready only with a main pane and a live session.
    m_pCalls->SetReadySource([this] { return m_pMain && m_pSession->IsLoggedIn(); });
    m_pCalls->SetLockedSource([this] { return m_pSession->IsLocked(); });
    connect(m_pCalls, &CCallDesk::callStarted, this, &CPellanorDlg::OpenCallWindow);
    connect(m_pSession.get(), &CSessionController::sipSignal, m_pCalls, &CCallDesk::HandleSignal);
}

void CPellanorDlg::SetSoftPhoneFactory(SoftPhoneFactory factory)
{
    m_phones = std::move(factory);
}

void CPellanorDlg::OpenCallWindow(CSipCall* call)
{
    // The call window has no parent; the destructor deletes the current one.
    auto* window = new CDlgSipStart(m_data, *call);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    if (m_pMain && m_pMain->Photos()) {
        CPhotoCache* photos = m_pMain->Photos();
        const QString peerKey = call->PeerKey();
        const auto showPhoto = [this, window, photos, peerKey] {
            if (const TreeCtrlItem* peer = m_data.m_directory.FindUser(peerKey))
                window->SetPhoto(photos->Photo(peer->KEY, peer->PHOTOTIME));
        };
        showPhoto();
        // A photo not kept yet arrives a moment later.
        connect(photos, &CPhotoCache::photoReady, window, [showPhoto, peerKey](const QString& key) {
            if (key == peerKey)
                showPhoto();
        });
    }
    // Only the newest call window is tracked; OpenFeature brings this one forward.
    m_pCallWindow = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void CPellanorDlg::SendFilesTo(const QStringList& keys, const QStringList& paths)
{
    if (!m_pSession->IsLoggedIn() || paths.isEmpty())
        return;
    const QStringList refused = m_pSession->Files().SendToPeople(keys, paths);
    // The refused entries are shown together in one box, one per line.
    if (!refused.isEmpty())
        TellFileProblem(refused.join(QLatin1Char('\n')));
}

void CPellanorDlg::AskRemoteSupport(const QStringList& keys)
{
    // Remote support goes to exactly one person; any other number of keys does nothing.
    if (!m_pSession->IsLoggedIn() || keys.size() != 1)
        return;
    QString problem;
    // A failed request without problem text shows nothing.
    if (!m_pSession->Remote().Ask(keys.first(), &problem) && !problem.isEmpty())
        CDlgMessageBox::Tell(m_data, problem, QStringLiteral("MAINMENU_REMOTE"),
                             QStringLiteral("remoteProblem"), this);
}

void CPellanorDlg::TellFileProblem(const QString& text)
{
    CDlgMessageBox::Tell(m_data, text, QStringLiteral("MESSENGER"), QStringLiteral("fileProblem"), this);
}

QString CPellanorDlg::WebBase() const
{
    QSettings registry;
    // The settings are read on every call, so a changed port or discovery setting shows in the
    // next address.
    return m_data.m_server.WebScheme() + m_data.m_server.WebHost(m_data.m_session.strHost,
                                                                 SDiscoveryConfig::Load(registry),
                                                                 SWebPorts::Load(registry));
}

void CPellanorDlg::DestroyMainPane()
{
    // The waiting visitors were this login's to see.
    if (m_pGuestList) {
        m_pGuestList->hide();
        m_pGuestList->Fill({});
    }
    // Signed out: a call in progress ends with the session.
    if (CSipCall* call = m_pCalls->Current())
        call->HangUp();
    if (m_pMain) {
        m_pMain->SaveExpand();
        m_pStack->removeWidget(m_pMain);
        // The dying pane is cut off from UpdateTitle before UpdateTitle(0), so a late signal from
        // it cannot put an old count back in the title.
        disconnect(m_pMain, &CDlgMain::unreadTotalChanged, this, nullptr);
        // Deletion is deferred; ShowMainPane deletes the pane itself if a new login comes before
        // the deferred delete has run.
        m_pMain->deleteLater();
    }
    UpdateTitle(0);
}

void CPellanorDlg::SetCaption(const QString& title)
{
    m_strCaption = title;
    // The new caption takes effect at once with the current unread count, or with none when signed
    // out.
    UpdateTitle(m_pMain ? m_pMain->UnreadTotal() : 0);
}

// The panel shows the title: what is waiting is seen without opening the window.
void CPellanorDlg::UpdateTitle(int unread)
{
    if (m_pTray)
        m_pTray->SetUnread(unread);
    // With 3 unread the title becomes "(" + UnreadText(3) + ") " + caption; with 0 or less it is
    // the bare caption. The compare skips setWindowTitle when nothing changed.
    const QString title =
        unread > 0 ? QStringLiteral("(%1) %2").arg(CTalkListModel::UnreadText(unread), m_strCaption)
                   : m_strCaption;
    if (windowTitle() != title)
        setWindowTitle(title);
}

void CPellanorDlg::AskCertificate(const COM_SOCKET::SCertificateInfo& info)
{
    // The connection could not verify the server: the user decides, seeing what the
    // certificate says about itself.
    AskCertificateQuestion(this, info, [this](int questionId, bool accept) {
        // The answer returns with the question's id, so the session can match it to the connection
        // that asked.
        m_pSession->AnswerCertificate(questionId, accept);
    });
}

void CPellanorDlg::AskSecurityCard(const QString& cardKey, CardAnswer answer)
{
    // Modal in this window through open(): the session keeps receiving meanwhile.
    auto* dialog = new CDlgLoingCard(m_data, cardKey, CDeviceAnswers::SystemDraw(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The answer is called on every finish, cancel included; it is true only for kConfirmed.
    // CardValue is read in the finished handler, while the dialog still exists.
    connect(dialog, &QDialog::finished, this, [dialog, answer](int result) {
        answer(result == CDlgLoingCard::kConfirmed, dialog->CardValue());
    });
    dialog->open();
}

void CPellanorDlg::HideForLock()
{
    m_pCurtain->Lock(); // every window of ours, this one included
}

void CPellanorDlg::ShowAfterUnlock()
{
    // The lock dialog is deleted later rather than hidden, so the next lock builds a fresh one.
    if (m_pLockDialog)
        m_pLockDialog->deleteLater();
    m_pCurtain->Unlock();
    showNormal();
    raise();
    activateWindow();
}

void CPellanorDlg::ShowLockDialog()
{
    if (!m_pLockDialog) {
        // One lock dialog at a time, parentless; it is registered with the curtain so that locking
        // does not hide it.
        m_pLockDialog = new CLockMessDlg(m_data);
        m_pLockDialog->setAttribute(Qt::WA_DeleteOnClose);
        CLockCurtain::SetVisibleWhileLocked(m_pLockDialog);
        connect(m_pLockDialog, &CLockMessDlg::passwordEntered, this,
                [this](const QString& password) { m_pSession->CheckUnlockPassword(password); });
    }
    m_pLockDialog->show();
    m_pLockDialog->raise();
    m_pLockDialog->activateWindow();
}

void CPellanorDlg::LockPasswordChecked(bool right)
{
    // Only a refusal is shown here; a right password does nothing in this method.
    if (!right && m_pLockDialog)
        m_pLockDialog->Refused();
}

CTaskbarNotifier* CPellanorDlg::Popup(bool colleague)
{
    // Colleagues share one popup (a new sign-in takes the place of the last); every
    // other notice slides out in a window of its own that goes once it has slid back.
    if (colleague && m_pColleaguePopup)
        return m_pColleaguePopup;
    auto* popup =
        new CTaskbarNotifier(m_data.ProgramDir() + QStringLiteral("/image/notifier/taskbar_notifier.png"));
    popup->SetLockedSource([this] { return m_pSession->IsLocked(); });
    connect(popup, &CTaskbarNotifier::clicked, m_pNotices, &CNoticeDesk::Clicked);
    // Popups already destroyed are pruned before the new one is added, so the list holds only live
    // popups for the destructor.
    m_popups.removeIf([](const QPointer<CTaskbarNotifier>& p) { return p.isNull(); });
    m_popups << popup;
    if (colleague) {
        m_pColleaguePopup = popup;
    } else {
        // Other popups delete themselves once done; their entries in m_popups become null.
        popup->SetSelfDeleting(true);
        m_pNewestPopup = popup;
    }
    return popup;
}

INoticeDisplay* CPellanorDlg::NoticeDisplayFor(const SNotice& notice)
{
    // When None is chosen, the notice gets no display at all and nullptr is returned.
    switch (ChooseNoticeDisplay(m_noticeStyle, QGuiApplication::platformName(),
                                m_pDesktopNotices->IsAvailable())) {
    case ENoticeDisplay::Desktop:
        return m_pDesktopNotices;
    case ENoticeDisplay::Popup:
        return Popup(notice.kind == SNotice::kColleague);
    case ENoticeDisplay::None:
        break;
    }
    return nullptr;
}

int CPellanorDlg::TrayStatus() const
{
    // The tray shows 0 while signed out or reconnecting, whatever status was last reported.
    if (!m_pSession->IsLoggedIn() || m_pSession->IsReconnecting())
        return 0;
    return m_nShownStatus;
}

void CPellanorDlg::ShowOwnStatus(int code)
{
    // The status is stored even without a pane, so a pane built later starts with it.
    m_nShownStatus = code;
    if (m_pTray)
        m_pTray->SetStatus(TrayStatus());
    if (m_pMain)
        m_pMain->StatusButton()->ShowCode(code);
}

void CPellanorDlg::PresenceChanged(const QString&)
{
    if (m_pMain)
        m_pMain->Refresh();
}

} // namespace DLG_UI

namespace DLG_UI {

namespace {
// The companion program a menu command starts, if it starts one.
std::optional<CCompanionPrograms::EProgram> ProgramOf(int command)
{
    using EProgram = CCompanionPrograms::EProgram;
    // Only these five commands map to a companion; any other id gives nullopt, and Offered leaves
    // it as it is.
    switch (command) {
    case AppCommand::Postit:
        return EProgram::StickyNote;
    case AppCommand::Encryption:
        return EProgram::Encryption;
    case AppCommand::GroupwareViewer:
        return EProgram::GroupwareViewer;
    case AppCommand::GroupwareProxy:
        return EProgram::GroupwareProxy;
    case AppCommand::WebDisk:
        return EProgram::WebDisk;
    default:
        return std::nullopt;
    }
}
} // namespace

// Walks the menu and its children recursively. Entries are only ever turned off: Settings is
// always disabled, and every other check is ANDed with the entry's own state.
QList<SMenuEntry> CPellanorDlg::Offered(QList<SMenuEntry> menu) const
{
    // What comes with windows of its own later is greyed until then.
    for (SMenuEntry& entry : menu) {
        switch (entry.id) {
        case AppCommand::Settings:
            entry.enabled = false;
            break;
        case AppCommand::Guest:
            entry.enabled = entry.enabled && GuestChatOffered();
            break;
        case AppCommand::Help:
            entry.enabled = entry.enabled && ManualUrl().isValid();
            break;
        default:
            // The suite's own programs only where they are installed.
            if (const auto program = ProgramOf(entry.id))
                entry.enabled = entry.enabled && m_companions->Installed(*program);
            break;
        }
        entry.children = Offered(std::move(entry.children));
    }
    return menu;
}

QUrl CPellanorDlg::ManualUrl() const
{
    // The address is trimmed and parsed strictly, and only http and https are accepted; anything
    // else, for example an ftp address or an empty setting, gives an empty, invalid QUrl.
    const QUrl url(m_data.m_server.m_strManualUrl.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") ? url : QUrl();
}

void CPellanorDlg::TellCompanion(CCompanionPrograms::EResult result)
{
    if (result == CCompanionPrograms::EResult::Started)
        return;
    // Missing gets its own text; every other failed result gets the not-started text. The program
    // name from LastProgram goes on a second line.
    const QString key = result == CCompanionPrograms::EResult::Missing
                            ? QStringLiteral("PROGRAM_MISSING")
                            : QStringLiteral("PROGRAM_NOT_STARTED");
    m_messages << key;
    CDlgMessageBox::Tell(m_data, m_data.Text(key) + QLatin1Char('\n') + m_companions->LastProgram(),
                         QStringLiteral("MESSENGER"), QStringLiteral("message:") + key, this);
}

void CPellanorDlg::RunAppCommand(int id)
{
    using namespace AppCommand;
    const bool loggedIn = m_pSession->IsLoggedIn();
    // Commands of a signed-in session do nothing while locked or signed out; the menus
    // grey or leave them out then, but a menu may stay open across the change.
    const bool working = loggedIn && !m_pSession->IsLocked();
    // A nonzero StatusOf marks a status command. It changes the status only while working, and it
    // never falls through to the switch.
    if (const int status = StatusOf(id)) {
        if (working)
            m_pSession->ChangeOwnStatus(status);
        return;
    }
    const auto page = [this, working](int kind) {
        if (working && m_pMain)
            m_pMain->Commands().OpenGroupwarePage(kind);
    };
    switch (id) {
    case Login:
        // Login shows the window first, so the pressed login button is on a visible pane.
        if (!loggedIn) {
            UnlockAndShow();
            m_pLogin->PressLogin();
        }
        return;
    case Logout:
        if (loggedIn)
            m_pSession->Logout(true);
        return;
    case Lock:
        if (working)
            m_pSession->Lock();
        return;
    case Unlock:
        UnlockAndShow();
        return;
    case AppCommand::Exit:
        Exit();
        return;
    case PunchOut:
        page(CGroupwareLinks::kLeaving);
        return;
    case Groupware:
        page(CGroupwareLinks::kStart);
        return;
    case WebDisk:
        page(CGroupwareLinks::kWebDisk);
        return;
    case TodoList:
    case TodoShow:
        page(CGroupwareLinks::kTodo);
        return;
    case MemoList:
    case MemoHistory:
        page(CGroupwareLinks::kMemo);
        return;
    case ReceivedFiles: {
        const QString folder = CReceivedFiles::BaseFolder(m_data.m_setting.m_strSendFilePath);
        // The folder is created first, so the file manager has something to open even before any
        // file has arrived.
        QDir().mkpath(folder);
        OpenUrl(QUrl::fromLocalFile(folder));
        return;
    }
    // Postit and the two groupware programs start regardless of session state; Encryption needs a
    // working session.
    case Postit:
        TellCompanion(m_companions->StickyNote());
        return;
    case Encryption:
        if (working)
            TellCompanion(m_companions->Encryption());
        return;
    case GroupwareViewer:
        TellCompanion(m_companions->GroupwareViewer());
        return;
    case GroupwareProxy:
        TellCompanion(m_companions->GroupwareProxy());
        return;
    case UserSearch:
        // Colleagues are found with the search box over the trees.
        if (working && m_pMain) {
            // The window is brought up before focusing, so the search box can actually take the
            // focus.
            UnlockAndShow();
            m_pMain->SearchBox()->setFocus(Qt::ShortcutFocusReason);
        }
        return;
    case Help:
        if (ManualUrl().isValid())
            OpenUrl(ManualUrl());
        return;
    case Info:
        ShowAbout();
        return;
    case ChatLog:
    case TrayChatLog:
        if (working)
            OpenHistory();
        return;
    case OwnInfo:
        if (working && m_pMain)
            m_pMain->ToggleOwnInfo();
        return;
    case AppCommand::Guest:
        if (working && GuestChatOffered())
            m_pSession->RequestGuestList();
        return;
    default:
        // The history windows and the settings come with their own windows.
        OpenFeature(id, {});
    }
}

void CPellanorDlg::ShowAbout()
{
    const QString text = QStringLiteral("%1 %2\n%3")
                             .arg(m_data.Text(QStringLiteral("MESSENGER")),
                                  QApplication::applicationVersion(), m_data.m_server.m_strTitle);
    // When the server title is empty, the text ends in a newline that trimmed() removes.
    auto* box = CDlgMessageBox::Tell(m_data, text.trimmed(), QStringLiteral("MAINMENU_INFO"),
                                     QStringLiteral("about"), this);
    // Application-modal, unlike the other boxes, so the about box blocks every window until it
    // closes.
    box->setWindowModality(Qt::ApplicationModal);
}

void CPellanorDlg::OpenUrl(const QUrl& url)
{
    // m_openUrl, when set, replaces the desktop's URL handler.
    if (m_openUrl)
        m_openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

} // namespace DLG_UI

namespace DLG_UI {

CDlgChatHistory* CPellanorDlg::OpenHistory()
{
    // A new browser every time, in place of one still open.
    if (m_pHistory)
        m_pHistory->close();
    CDlgChatHistory::SAccount account;
    account.webBase = WebBase();
    account.ownKey = m_data.m_session.OwnKey();
    account.loginKey = m_data.m_session.strAutoLoginKey; // never logged
    const QString own = CLocalHistory::DefaultFile(CReceivedFiles::DocumentsFolder(),
                                                   m_data.m_session.strLoginId, m_data.m_session.strDomain);
    const QString named = CLocalHistory::ChatFileSetting(QSettings());
    // A local file is attached only when HasLocalHistory finds one. The file named in settings
    // wins over the default one when it is set.
    if (CLocalHistory::HasLocalHistory(own, named))
        account.localFile = !named.isEmpty() ? named : own;
    // The browser has no parent, so it stands as a window of its own.
    m_pHistory = new CDlgChatHistory(m_data, account, nullptr);
    m_pHistory->setAttribute(Qt::WA_DeleteOnClose);
    m_pHistory->show();
    m_pHistory->Open();
    return m_pHistory;
}

} // namespace DLG_UI

namespace DLG_UI {

bool CPellanorDlg::GuestChatOffered() const
{
    // Guest chat is offered only while signed in and only when the server's guest flag is exactly
    // 1.
    return m_pSession->IsLoggedIn() && m_data.m_server.m_nGuest == 1;
}

void CPellanorDlg::ShowGuestList(const QList<COM_TXT::SGuestEntry>& guests)
{
    if (!m_pSession->IsLoggedIn())
        return;
    // One list window, made on first use and then reused; the Qt::Window flag makes this child a
    // separate window.
    if (!m_pGuestList) {
        m_pGuestList = new CDlgGusetList(m_data, this);
        m_pGuestList->setWindowFlag(Qt::Window);
        connect(m_pGuestList, &CDlgGusetList::refreshRequested, this, [this] {
            if (m_pSession->IsLoggedIn())
                m_pSession->RequestGuestList();
        });
        // Taking a visitor is refused while locked, even if the list is still on screen.
        connect(m_pGuestList, &CDlgGusetList::takeRequested, this, [this](const QString& guestKey) {
            if (m_pSession->IsLoggedIn() && !m_pSession->IsLocked())
                m_pSession->TakeGuest(guestKey);
        });
    }
    // The list is filled even while locked, so it shows the current visitors when it is opened
    // after the unlock.
    m_pGuestList->Fill(guests);
    // A list asked for while locked waits for the unlock behind the curtain.
    if (m_pSession->IsLocked())
        return;
    m_pGuestList->show();
    m_pGuestList->raise();
    m_pGuestList->activateWindow();
}

} // namespace DLG_UI
