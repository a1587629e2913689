#pragma once

#include "CDlgMemoFile.h"
#include "app/CMainCommands.h"
#include "app/CMemoDraft.h"
#include "app/CMemoWindows.h"

#include <QFileIconProvider>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class CMainData;
class CMemoUploadQueue;
class QLabel;
class QListWidget;
class QNetworkAccessManager;
class QPushButton;
class QToolButton;
struct TreeCtrlItem;

namespace COM_TXT {
class CXmlWork;
}
namespace COM_CONTROL {
class COHtmlEdit;
}

namespace DLG_UI {

class CUserHair;

// The memo writing window: recipients as chips, up to five attachments, the body in
// the composer, Send and Cancel. Attachments are taken only once the server gave an
// upload key for them; on Send they are uploaded to the web server first (a panel over
// the body shows which and how far, and can cancel), then the memo goes over the
// session and the window closes. Whatever stops a send (no recipient, not signed in, a
// cancelled or failed upload) leaves the memo as it was, with a word why.
//
// The window deletes itself when closed and is one of the data's memo windows while it
// exists (upload keys find it by its number).
class CDlgWisperWrite : public QWidget, public IMemoWindow
{
    Q_OBJECT
public:
    // The initial markup (a reply's quote) goes into the body this long after opening.
    static constexpr int kInitialHtmlDelayMs = 500;
    static constexpr int kDefaultWidth = 440;
    static constexpr int kDefaultHeight = 520;

    CDlgWisperWrite(CMainData& data, COM_TXT::CXmlWork& work, CMainCommands::Sender send,
                    QWidget* parent = nullptr);
    ~CDlgWisperWrite() override;

    // ---- Set up by whoever opens the window ----
    // Scheme and host of the web server the attachments go to ("http://host:port").
    void SetWebBase(const QString& base) { m_strWebBase = base; }
    // Whether the session is signed in now; without it only the sender's result tells.
    void SetSignedIn(std::function<bool()> signedIn) { m_signedIn = std::move(signedIn); }
    // The network access the uploads share; without it they make their own.
    void SetNetwork(QNetworkAccessManager* network) { m_pNetwork = network; }
    // Markup put into the body when the opening delay is over (at once when it is).
    void SetInitialHtml(const QString& html);
    // Restarts the opening delay with this length (tests shorten it).
    void SetInitialHtmlDelay(int ms);

    // ---- Recipients ----
    // A colleague's chip with this text, unless his key is there already.
    bool AddRecipient(const QString& text, const TreeCtrlItem& node);
    // Colleagues, and every colleague below departments, each once. Returns how many
    // chips were added.
    int AddNodes(const QList<TreeCtrlItem*>& nodes);

    // ---- Commands ----
    // The attachment button: a file dialog in the send-file folder.
    void ChooseFiles();
    // Asks the server for an upload key for each file; the file joins the list when the
    // key comes. False when nothing could be asked (not signed in).
    bool RequestAttachments(const QStringList& paths);
    // Removes the selected attachment rows.
    void RemoveSelectedAttachments();
    // Send (the button, Ctrl+S). True when the memo went or its upload started.
    bool Send();

    // ---- What the window holds ----
    int MemoWindowId() const override { return m_nId; }
    const CMemoDraft& Draft() const { return m_draft; }
    CUserHair* RecipientChips() const { return m_pHair; }
    QListWidget* AttachmentList() const { return m_pList; }
    COM_CONTROL::COHtmlEdit* Editor() const { return m_pEditor; }
    QToolButton* AttachButton() const { return m_pAttach; }
    QPushButton* SendButton() const { return m_pSend; }
    QPushButton* CancelButton() const { return m_pCancel; }
    // The upload panel while attachments are being uploaded, else null.
    CDlgMemoFile* UploadPanel() const { return m_pPanel; }
    bool IsUploading() const { return m_pQueue != nullptr; }

    // IMemoWindow
    EKind MemoKind() const override { return EKind::Write; }
    void WebKeyArrived(int kind, const QString& key, const QString& parameter2) override;
    void CloseForLogout() override;

signals:
    // The memo request went to the server; the window closes next.
    void memoSent();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool SignedIn() const { return !m_signedIn || m_signedIn(); }
    void ShowChips();
    void ShowAttachments();
    void InsertInitialHtml();
    void UploadDone(int result, const QStringList& keys);
    bool SendMemo();
    void SetBusy(bool busy);
    // A message box over the window; the same text is not shown twice at once.
    void Tell(const QString& textKey, const QString& extra = {});
    static bool Takes(const QDropEvent& event);

    CMainData& m_data;
    COM_TXT::CXmlWork& m_work;
    CMainCommands::Sender m_send;
    std::function<bool()> m_signedIn;
    QNetworkAccessManager* m_pNetwork = nullptr;
    QString m_strWebBase;
    CMemoDraft m_draft;
    const int m_nId;

    CUserHair* m_pHair;
    QToolButton* m_pAttach;
    QListWidget* m_pList;
    COM_CONTROL::COHtmlEdit* m_pEditor;
    QPushButton* m_pSend;
    QPushButton* m_pCancel;
    QFileIconProvider m_icons;

    QTimer m_initialTimer;
    QString m_strInitialHtml;
    bool m_bInitialDue = false; // the opening delay is over

    QPointer<CDlgMemoFile> m_pPanel;
    QPointer<CMemoUploadQueue> m_pQueue;
    QList<int> m_uploadRows; // the attachment rows of the running upload, in its order
    bool m_bSent = false;
};

} // namespace DLG_UI
