#pragma once

#include "CDlgChatHistory.h"
#include "CDlgGusetList.h"
#include "CDlgMain.h"
#include "CDlgSipStart.h"
#include "CLockMessDlg.h"
#include "CTaskbarNotifier.h"
#include "SNotice.h"
#include "app/CCompanionPrograms.h"
#include "app/ISessionUi.h"
#include "app/SMenuEntry.h"
#include "app/SNoticeStyle.h"
#include "app/STimings.h"
#include "integrations/COrbelinSoftPhoneEx.h"
#include "net/CTrustedCertificates.h"
#include "protocol/SAlarmRecords.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CCallDesk;
class CIdleTime;
class CSipCall;
class CTermSignals;
class CMainData;
class CLockCurtain;
class CServerDiscovery;
class CSessionController;
class CSharedBlock;
class CTimeCard;
class QStackedLayout;

namespace DLG_UI {

class CDlgLogin;
class CDlgWisperRead;
class CDlgWisperWrite;
class CDesktopNotifier;
class CNoticeDesk;
class CTrayIcon;

// The main window: the login pane while logged out, the main pane while logged in.
// It owns the session and shows what the session asks for. Closing it only hides it.
class CPellanorDlg : public QWidget, public ISessionUi
{
    Q_OBJECT
public:
    CPellanorDlg(CMainData& data, const STimings& timings = {}, QWidget* parent = nullptr);
    ~CPellanorDlg() override;

    CSessionController& Session() { return *m_pSession; }
    CServerDiscovery& Discovery() { return *m_pDiscovery; }
    CDlgLogin* LoginPane() const { return m_pLogin; }
    CDlgMain* MainPane() const { return m_pMain; }
    CLockMessDlg* LockDialog() const { return m_pLockDialog; }
    CNoticeDesk& Notices() const { return *m_pNotices; }
    // Where notices go (the user's choice, read at start).
    void SetNoticeStyle(ENoticeStyle style) { m_noticeStyle = style; }
    // The display a notice goes to now; null when notices are off.
    INoticeDisplay* NoticeDisplayFor(const SNotice& notice);
    CTaskbarNotifier* Popup(bool colleague);
    CDesktopNotifier* DesktopNotices() const { return m_pDesktopNotices; }
    // The popup for colleagues signing in and out, and the newest popup of the others.
    CTaskbarNotifier* ColleaguePopup() const { return m_pColleaguePopup; }
    CTaskbarNotifier* NewestPopup() const { return m_pNewestPopup; }
    // The message boxes shown so far (text keys), newest last; for tests and diagnostics.
    const QStringList& Messages() const { return m_messages; }

    // Shows the window (or the unlock dialog when locked) and brings it forward.
    void UnlockAndShow();
    // Exit: logs out when logged in, whatever is visible.
    void Exit();
    // A termination signal (logout of the desktop, shutdown, Ctrl+C) ends the program
    // as Exit does.
    void ExitOn(CTermSignals& termSignals);
    // Whether closing the window hides it (there is a tray to come back from) or exits.
    void SetCloseHides(bool hides) { m_bCloseHides = hides; }
    // The presence the tray icon shows: the own status, 0 (signed out) while the
    // connection is down.
    int TrayStatus() const;

    // ISessionUi
    void ShowMessage(const QString& textKey, const QString& captionKey) override;
    void StartLoginAnimation() override;
    void StopLoginAnimation() override;
    void ShowLoginPane() override;
    void ShowMainPane(bool firstTimeThisLogin) override;
    void DestroyMainPane() override;
    void SetCaption(const QString& title) override;
    void AskCertificate(const COM_SOCKET::SCertificateInfo& info) override;
    void HideForLock() override;
    void ShowAfterUnlock() override;
    void ShowLockDialog() override;
    void LockPasswordChecked(bool right) override;
    void PresenceChanged(const QString& userKey) override;
    void ShowOwnStatus(int code) override;
    void AskSecurityCard(const QString& cardKey, CardAnswer answer) override;
    // A command of the tray menu or the main menu (AppCommand ids).
    void RunAppCommand(int id);
    CTrayIcon* Tray() const { return m_pTray; }
    CTimeCard* TimeCard() const { return m_pTimeCard; }
    // The history browser, opened anew (one open before is closed); null when none is open.
    CDlgChatHistory* OpenHistory();
    CDlgChatHistory* History() const { return m_pHistory; }
    // The companion programs the menus start (tests give them a stand-in starter).
    CCompanionPrograms& Companions() { return *m_companions; }
    // Opens folders and addresses (tests record them instead).
    void SetUrlOpener(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

    // The reading window of a memo that arrived; it goes by itself.
    CDlgWisperRead* OpenMemo(const COM_TXT::SMemoRecord& memo);
    // A writing window for these colleagues (keys), with a quote below the cursor and
    // where the reading window was when it answers one (empty rect: placed by the desktop).
    CDlgWisperWrite* OpenMemoWriter(const QStringList& keys, const QString& html = {},
                                    const QRect& geometry = {});

    // A command of the main pane that opens a window of its own.
    void OpenFeature(int command, const QStringList& keys);
    // Files for colleagues: to the room with exactly them (made when there is none).
    void SendFilesTo(const QStringList& keys, const QStringList& paths);
    // The dialog that picks files to send (tests answer it).
    void SetFileChooser(std::function<QStringList()> choose) { m_chooseFiles = std::move(choose); }

    // Scheme and host of the groupware web server of this login.
    QString WebBase() const;
    // The list of visitors waiting for staff, once the first list has come; null before.
    CDlgGusetList* GuestList() const { return m_pGuestList; }

    // Voice and video calls: where they begin, and what makes their soft-phones (the SIP
    // engine by default; tests give a stand-in).
    CCallDesk& Calls() { return *m_pCalls; }
    void SetSoftPhoneFactory(SoftPhoneFactory factory);
    SoftPhoneFactory PhoneFactory() const { return m_phones; }
    // The window of the call in progress, or null.
    CDlgSipStart* CallWindow() const { return m_pCallWindow; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void TellFileProblem(const QString& text);
    // The main pane's remote-support entry: the colleague is asked to share his screen.
    void AskRemoteSupport(const QStringList& keys);
    // Guest chat: the server's list of waiting visitors comes into the one list window.
    void ShowGuestList(const QList<COM_TXT::SGuestEntry>& guests);
    // Guest chat is offered: signed in, and switched on in the server description.
    bool GuestChatOffered() const;
    void SetUpCalls();
    void OpenCallWindow(CSipCall* call);
    CCallDesk* m_pCalls = nullptr;
    SoftPhoneFactory m_phones;
    QPointer<CDlgSipStart> m_pCallWindow;

    std::function<QStringList()> m_chooseFiles;
    CMainData& m_data;
    COM_SOCKET::CTrustedCertificates m_trusted; // accepted in this run, memory only
    std::unique_ptr<CServerDiscovery> m_pDiscovery;
    std::unique_ptr<CSharedBlock> m_pSharedBlock;
    std::unique_ptr<CSessionController> m_pSession;
    QStackedLayout* m_pStack;
    CDlgLogin* m_pLogin;
    QPointer<CDlgMain> m_pMain;
    QPointer<CLockMessDlg> m_pLockDialog;
    CTrayIcon* m_pTray = nullptr;
    CTimeCard* m_pTimeCard = nullptr;
    QPointer<CDlgChatHistory> m_pHistory;
    QPointer<CDlgGusetList> m_pGuestList;
    std::unique_ptr<CCompanionPrograms> m_companions;
    std::function<void(const QUrl&)> m_openUrl;
    // The menu entries as this version offers them (what has no window yet is greyed).
    QList<SMenuEntry> Offered(QList<SMenuEntry> menu) const;
    QUrl ManualUrl() const;
    void TellCompanion(CCompanionPrograms::EResult result);
    void ShowAbout();
    void OpenUrl(const QUrl& url);
    CLockCurtain* m_pCurtain = nullptr;
    CNoticeDesk* m_pNotices = nullptr;
    CDesktopNotifier* m_pDesktopNotices = nullptr;
    QPointer<CTaskbarNotifier> m_pColleaguePopup;
    QPointer<CTaskbarNotifier> m_pNewestPopup;
    QList<QPointer<CTaskbarNotifier>> m_popups; // windows of their own, gone with us
    ENoticeStyle m_noticeStyle = ENoticeStyle::Automatic;
    ::CIdleTime* m_pIdle = nullptr;
    int m_nShownStatus = 1;
    // The title as the server names the program; the unread count goes in front of it.
    QString m_strCaption;
    void UpdateTitle(int unread);
    QStringList m_messages;
    bool m_bExiting = false;
    bool m_bCloseHides = false;
};

} // namespace DLG_UI
