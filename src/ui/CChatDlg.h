#pragma once

#include "CConnectionLine.h"
#include "CDlgRemote.h"
#include "CElidedLabel.h"
#include "CPopMessageView.h"
#include "chat/CChatRoom.h"
#include "chat/CChatTranscript.h"
#include "integrations/CRemoteSupport.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class CMainData;
class CRoomFiles;
class CRoomPictures;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class QUrl;

namespace COM_CONTROL {
class COHtmlEdit;
}

namespace DLG_UI {

class COChatView;
class CDlgCaptureView;

// The window of one room: members on top, the transcript, the button bar with the
// typing line, and the message box. What happens in the room is CChatRoom's; this
// window shows it and passes on what the user does.
class CChatDlg : public QWidget, public IChatRoomView, public IRemoteSupportView
{
    Q_OBJECT
public:
    static constexpr int kMinWidth = 370;
    static constexpr int kMinHeight = 550;
    static constexpr int kFlashMs = 1300;
    static constexpr int kFlashes = 11;
    static constexpr int kMemberAreaMin = 30;
    static constexpr int kMemberAreaMax = 300;
    static constexpr int kMemberPopupDelayMs = 250;
    enum EButton
    {
        kFile = 1125,
        kFont = 1126,
        kCapture = 1127,
        kRemoteControl = 1128,
        kRoomOut = 3224,
    };
    // The buttons whose features come with their own windows call this.
    using FeatureEntry = std::function<void(int button, CChatRoom& room)>;

    CChatDlg(CMainData& data, CChatRoom& room, std::function<bool()> connected, QWidget* parent = nullptr);
    ~CChatDlg() override;

    void SetFeatureEntry(FeatureEntry entry) { m_feature = std::move(entry); }
    // The session's shared pictures: the CAPTURE button and the capture window.
    void SetPictures(CRoomPictures* pictures) { m_pPictures = pictures; }
    // While the desk is locked no window of the room comes up by itself.
    void SetLockedSource(std::function<bool()> locked) { m_locked = std::move(locked); }
    // The session's files: the FILE button, file drops and the file items' buttons.
    void SetFiles(CRoomFiles* files) { m_pFiles = files; }
    // The dialogs that pick files to send and where a received one goes (tests answer).
    void SetFileChooser(std::function<QStringList()> choose) { m_chooseFiles = std::move(choose); }
    void SetSavePathChooser(std::function<QString(const QString& name)> choose)
    {
        m_chooseSavePath = std::move(choose);
    }
    // Sends files to the room; what cannot go is said in a message box.
    void SendFiles(const QStringList& paths);
    // A button of a file item (the view's link ids).
    void FileLinkClicked(int id, const CChatTranscript::CHATITEM* item);
    // The item of a file line as the view draws it.
    static void ApplyFileLine(const SChatLine& line, CChatTranscript::CHATITEM& item);
    CChatRoom& Room() const { return m_room; }
    COChatView* Transcript() const { return m_pView; }
    COM_CONTROL::COHtmlEdit* Composer() const { return m_pComposer; }
    CPopMessageView* WholeMessage() const { return m_pWhole; }
    QMenu* MemberList() const { return m_pMemberList; }
    void SetMemberPopupDelay(int ms) { m_nMemberPopupDelayMs = ms; }
    // The font button: the dialog, and on OK the chat font stored and applied.
    void ChooseFont();
    CElidedLabel* TypingLine() const { return m_pTyping; }
    // While the connection is down the window says so over the typing line; an
    // empty text hides the line.
    void ShowConnection(const QString& text) { m_pConnection->Show(text); }
    CConnectionLine* ConnectionLine() const { return m_pConnection; }
    QLabel* Members() const { return m_pMembers; }
    QToolButton* Button(EButton id) const;
    // Opens a link from the transcript; false when nothing on this computer opens it.
    using UrlOpener = std::function<bool(const QUrl& url)>;
    void SetUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    // Where a window of this frame size goes in the screen's free area (without the
    // panels): moved, and shrunk when larger, so that all of it is inside.
    static QRect FitInside(const QRect& frame, const QRect& available);
    // Enter in the message box.
    void SendComposer();
    void ButtonClicked(int id);

    // IChatRoomView
    void Present(IRoomWindow::EShow how) override;
    bool IsMinimized() const override;
    bool IsActive() const override { return isActiveWindow() && !isMinimized(); }
    void Destroy() override;
    void SetTitle(const QString& title) override;
    void SetTypingLine(const QString& text) override;
    void SetLoading(bool loading) override;
    void LinesInserted(int first, int count) override;
    void LinesChanged() override;
    void KeepLineInView(int line) override;
    void Alert(bool live) override;
    void FileLineChanged(int line) override;

    // ---- The room's shared picture ----
    // The room's capture window, made (hidden) when first needed.
    CDlgCaptureView* CaptureWindow();
    CDlgCaptureView* ExistingCaptureWindow() const;
    // Shows the capture window beside this one with the room's picture file.
    void ShowCapture();
    // Another member began sending a picture: unless the capture window shows already,
    // a request in the transcript whose accept shows it.
    void PictureStarted(const QString& senderName);
    // The room's picture file holds a new picture.
    void PictureArrived();
    void StrokeArrived(const QList<QPoint>& points, quint32 pen1, quint16 pen2);
    void StrokesCleared();

    // ---- Remote support ----
    // The room's remote support (null when the room has none).
    CRemoteSupport* Remote() const { return m_pRemote; }
    CDlgRemote* RemotePanel() const { return m_pRemotePanel; }
    // A button of a remote-support request box (900 accept, 901 cancel).
    void RemoteLinkClicked(int id, const CChatTranscript::CHATITEM* item);
    // The request box of a request, or null.
    CChatTranscript::CHATITEM* RemoteRequestItem(int requestId) const;

    // IRemoteSupportView
    void AddRemoteRequest(int id, const QString& text) override;
    void RemoteRequestAnswered(int id) override;
    void AddRemoteLine(const QString& text, qint64 timeMs) override;
    void ShowRemotePanel(bool shown) override;
    void TellRemote(const QString& text) override;
    quint32 RemoteWindowId() const override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ShowNotSent();
    bool Locked() const { return m_locked && m_locked(); }
    void SendPicture(const QImage& picture);
    void Tell(const QString& text);
    // Comes up and flashes for something the user is asked (unless the desk is locked).
    void AskForAttention();
    QString SendFileFolder() const;
    void ShowMemberList(const QPoint& at);
    void OpenLink(const QUrl& url);
    // On the screen's free area, not under a panel or off the edge.
    void PlaceOnScreen();
    QString PhotoOf(const SChatLine& line) const;

    CMainData& m_data;
    CChatRoom& m_room;
    std::function<bool()> m_connected;
    FeatureEntry m_feature;
    QLabel* m_pMembers;
    QSplitter* m_pSplitter;
    QPointer<QMenu> m_pMemberList;
    int m_nMemberPopupDelayMs = kMemberPopupDelayMs;
    COChatView* m_pView;
    CElidedLabel* m_pTyping;
    CConnectionLine* m_pConnection;
    COM_CONTROL::COHtmlEdit* m_pComposer;
    QPointer<CPopMessageView> m_pWhole;
    QList<QPair<int, QToolButton*>> m_buttons;
    UrlOpener m_openUrl;
    CRoomFiles* m_pFiles = nullptr;
    CRoomPictures* m_pPictures = nullptr;
    std::function<bool()> m_locked;
    QPointer<CDlgCaptureView> m_pCapture;
    QPointer<CRemoteSupport> m_pRemote;
    QPointer<CDlgRemote> m_pRemotePanel;
    std::function<QStringList()> m_chooseFiles;
    std::function<QString(const QString&)> m_chooseSavePath;
    bool m_bDestroying = false;
    bool m_bPlaced = false;
};

} // namespace DLG_UI
