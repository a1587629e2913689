#pragma once

#include "app/CMainCommands.h"
#include "app/CMemoWindows.h"
#include "protocol/SAlarmRecords.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class CDownloadQueue;
class CMainData;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMimeData;
class QPushButton;

namespace COM_CONTROL {
class COHtmlView;
}
namespace COM_TXT {
class CXmlWork;
}

namespace DLG_UI {

class CDlgMemoFile;

// The window of one received memo: who sent it, when, to whom else, the body and the
// attachments. Closing it in any way but a logout tells the server the memo was read
// (once). Attachments are saved into a folder the user picks, or dragged out: a row
// not yet on disk is fetched into a private folder first and can be dragged once it is
// there. Each download asks the server for a one-time key over the session; the answer
// comes back through WebKeyArrived.
//
// The window is top-level and deletes itself once closed (after the downloads it still
// runs). It is listed in CMainData::m_memoWindows while it can take key answers.
class CDlgWisperRead : public QWidget, public IMemoWindow
{
    Q_OBJECT
public:
    // Asks for the folder to save into, starting in `start`; empty when the user cancels.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;
    // Runs the drag of the data (taking it over) and returns what the drop did.
    using DragRunner = std::function<Qt::DropAction(QWidget* source, QMimeData* data)>;

    // What a row's attachment is doing.
    enum class ERowState
    {
        None,    // not on disk
        Asked,   // waiting for the server's key
        Loading, // downloading
        Done,    // on disk (CompletedPath)
        Failed   // the last try failed (RowError)
    };

    CDlgWisperRead(CMainData& data, COM_TXT::CXmlWork& work, CMainCommands::Sender send,
                   const COM_TXT::SMemoRecord& memo, QWidget* parent = nullptr);
    ~CDlgWisperRead() override;

    // "http://host:port" (or https) of the web server the attachments come from.
    void SetWebBase(const QString& base) { m_strWebBase = base; }
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void SetDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    // Where rows dragged before they are on disk are fetched to: <root>/<memo index>/.
    // The default root is the cache folder's "memo".
    void SetPrivateRoot(const QString& root) { m_strPrivateRoot = root; }
    QString PrivateFolder() const;

    // Tells the server the memo was read; only the first call sends.
    void ConfirmRead();
    bool ReadConfirmed() const { return m_bConfirmed; }
    const COM_TXT::SMemoRecord& Memo() const { return m_memo; }

    // Saves the rows' attachments: asks for a folder, then for a key per file.
    void SaveRows(const QList<int>& rows);
    // Saves the rows into the folder without asking (rows already on their way are left).
    void SaveRowsInto(const QList<int>& rows, const QString& folder);
    // What dragging the rows would carry: the files of the rows on disk (null when none
    // is). Rows not on disk start their download into the private folder.
    QMimeData* DragRows(const QList<int>& rows);

    ERowState RowState(int row) const;
    QString CompletedPath(int row) const;
    QString RowError(int row) const;

    // For the session and tests.
    QString SenderText() const;
    QString RecipientsText() const;
    QListWidget* AttachmentList() const { return m_pFiles; }
    COM_CONTROL::COHtmlView* BodyView() const { return m_pBody; }
    CDlgMemoFile* TransferPanel() const { return m_pPanel; }
    QString StatusText() const;
    QPushButton* ConfirmButton() const { return m_pOk; }
    QPushButton* ReplyButton() const { return m_pReply; }
    QPushButton* ReplyAllButton() const { return m_pReplyAll; }

    // IMemoWindow
    EKind MemoKind() const override { return EKind::Read; }
    int MemoWindowId() const override { return m_nId; }
    void WebKeyArrived(int kind, const QString& key, const QString& parameter2) override;
    void CloseForLogout() override;

signals:
    // The user replies: the writing window opens with this text and these recipients,
    // where this window was. This window has confirmed the memo and closes.
    void replyRequested(const QString& html, const QStringList& keys, const QRect& geometry);
    // A file reached its folder.
    void fileSaved(int row, const QString& path);
    // Every queued download has been tried.
    void downloadsDone(int finished, int failed);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct SRow
    {
        ERowState state = ERowState::None;
        QString path;
        QString error;
        bool privateCopy = false; // fetched for a drag
    };
    struct STarget
    {
        int row = 0;
        QString folder;
    };

    void BuildUi();
    void Reply(bool toAll);
    // Unlists the window and lets it go once nothing runs any more.
    void Leave();
    void RequestKey(int row, const QString& folder);
    void StartDownload(const STarget& target, const QString& token);
    void EnsurePanel();
    void OnItemStarted(int number, int count, const QString& name);
    void OnItemFinished(int number, const QString& path);
    void OnItemFailed(int number, const QString& reason);
    void OnAllDone(int finished, int failed);
    void OnPanelCancelled();
    void SetRowState(int row, ERowState state, const QString& detail = {});
    void ShowStatus(const QString& text);
    QList<int> SelectedRows() const;
    void StartDrag();
    void ShowFilesMenu(const QPoint& pos);

    CMainData& m_data;
    COM_TXT::CXmlWork& m_work;
    CMainCommands::Sender m_send;
    COM_TXT::SMemoRecord m_memo;
    int m_nId = 0;
    bool m_bListed = false;
    bool m_bConfirmed = false;
    bool m_bLoggingOut = false;
    bool m_bLeaving = false;
    bool m_bAlerted = false;
    QString m_strWebBase;
    QString m_strPrivateRoot;
    FolderChooser m_chooseFolder;
    DragRunner m_runDrag;

    QList<SRow> m_rows;
    // Per file key, the downloads waiting for their key, in the order they were asked.
    QHash<QString, QList<STarget>> m_asked;
    CDownloadQueue* m_pQueue = nullptr;
    QList<int> m_runRows; // the rows of the queue's current run, by number - 1

    QLabel* m_pSender = nullptr;
    QLabel* m_pRecipients = nullptr;
    QLabel* m_pAttachLabel = nullptr;
    QListWidget* m_pFiles = nullptr;
    QLabel* m_pStatus = nullptr;
    COM_CONTROL::COHtmlView* m_pBody = nullptr;
    QPointer<CDlgMemoFile> m_pPanel;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pReply = nullptr;
    QPushButton* m_pReplyAll = nullptr;
};

} // namespace DLG_UI
