/*
 * Shows one received memo (sender, other recipients, attachment list, HTML body, and confirm and
 * reply buttons) and downloads its attachments. A save or a drag goes through RequestKey, which
 * sends a web auto-login request per file key and queues the target in m_asked. WebKeyArrived
 * takes the first waiting target and passes it to StartDownload. StartDownload adds the item to
 * CDownloadQueue and records its row in m_runRows, so the queue's numbered signals can be mapped
 * back to rows whose state is kept in m_rows. Every close ends in Leave, which unlists and hides
 * the window and deletes it then or once the queue has stopped.
 */
#include "CDlgWisperRead.h"

#include "CDirectoryTreeModel.h"
#include "CDlgMemoFile.h"
#include "COHtmlView.h"
#include "app/CDownloadQueue.h"
#include "app/CMainData.h"
#include "app/CMemoReading.h"
#include "protocol/CXmlWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {

// The caption asks for attention about once a second, twelve times.
constexpr int kAlertMs = 12 * 1000;

// The attachment list hands the start of a drag to the window, which decides what the
// drag carries.
class CAttachmentList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    // Set by BuildUi to the window's StartDrag; while it is empty, starting a drag does nothing.
    std::function<void()> onDrag;

protected:
    // Replaces QListWidget's own drag, so the items themselves are never dragged and the requested
    // drop actions are ignored; the window decides the payload.
    void startDrag(Qt::DropActions) override
    {
        if (onDrag)
            onDrag();
    }
};

// The icon of a file type, found by the name's extension alone: nothing is read from disk.
QIcon IconFor(const QString& name)
{
    // Built once on first use and shared by every later call.
    static QMimeDatabase database;
    // Matching by extension only means a name like "report.pdf" gets the PDF type even when no
    // such file exists.
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // Falls back from the specific theme icon to the generic one, then to the platform's plain
    // file icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

// Returns an empty string for an empty key or a key the directory does not know, so an unknown
// sender shows a blank label.
QString UserText(const CMainData& data, const QString& key)
{
    const TreeCtrlItem* node = key.isEmpty() ? nullptr : data.m_directory.FindUser(key);
    if (!node)
        return {};
    return CDirectoryTreeModel::DisplayText(*node, data.m_setting.m_nTreeItemView,
                                            data.m_setting.m_bNickView);
}

// The QDrag is parented to the source widget and takes over the mime data; copy is both the only
// offered action and the default.
Qt::DropAction RunDrag(QWidget* source, QMimeData* data)
{
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// The folder dialog, titled with our own word for attachments, not the toolkit's.
CDlgWisperRead::FolderChooser FolderDialog(const QString& caption)
{
    // The caption is captured by value, so the chooser stays valid after the string it was built
    // from is gone.
    return [caption](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, caption, start);
    };
}

} // namespace

// The folder chooser and drag runner start as the real file dialog and QDrag; SetFolderChooser and
// SetDragRunner can replace both.
CDlgWisperRead::CDlgWisperRead(CMainData& data, COM_TXT::CXmlWork& work, CMainCommands::Sender send,
                               const COM_TXT::SMemoRecord& memo, QWidget* parent)
    : QWidget(parent, Qt::Window), m_data(data), m_work(work), m_send(std::move(send)), m_memo(memo),
      m_chooseFolder(FolderDialog(data.Text(QStringLiteral("MEMO_ATTACH")))), m_runDrag(RunDrag)
{
    setObjectName(QStringLiteral("memoRead"));
    // The id is taken before registering, and m_bListed records the listing so that Leave or the
    // destructor unlists it exactly once.
    m_nId = m_data.m_memoWindows.NextId();
    m_data.m_memoWindows.Register(this);
    m_bListed = true;
    // One SRow per attachment, index for index; RequestKey and SetRowState bound their row checks
    // by m_rows.size().
    m_rows.resize(m_memo.attachments.size());

    setWindowTitle(CMemoReading::Title(m_data.Text(QStringLiteral("WHISPERREAD_TITLE")), m_memo.SENDTIME));
    BuildUi();

    // Parented to the window, so the queue is destroyed with it.
    m_pQueue = new CDownloadQueue(this);
    connect(m_pQueue, &CDownloadQueue::itemStarted, this, &CDlgWisperRead::OnItemStarted);
    // Progress goes to the panel only while it exists; m_pPanel is a QPointer and reads null once
    // the panel is deleted.
    connect(m_pQueue, &CDownloadQueue::itemProgress, this, [this](qint64 received, qint64 total) {
        if (m_pPanel)
            m_pPanel->SetProgressBytes(received, total);
    });
    connect(m_pQueue, &CDownloadQueue::itemFinished, this, &CDlgWisperRead::OnItemFinished);
    connect(m_pQueue, &CDownloadQueue::itemFailed, this, &CDlgWisperRead::OnItemFailed);
    connect(m_pQueue, &CDownloadQueue::allDone, this, &CDlgWisperRead::OnAllDone);
}

// Unlists only if Leave has not already done so.
CDlgWisperRead::~CDlgWisperRead()
{
    if (m_bListed)
        m_data.m_memoWindows.Unregister(this);
}

void CDlgWisperRead::BuildUi()
{
    auto* layout = new QVBoxLayout(this);
    auto* heads = new QGridLayout;
    // Puts a translated label in column 0 and the field in column 1 of the given grid row, and
    // returns the label so the caller can hide it.
    const auto head = [&](int line, const char* key, QWidget* field) {
        auto* label = new QLabel(m_data.Text(QString::fromLatin1(key)), this);
        heads->addWidget(label, line, 0, Qt::AlignLeft | Qt::AlignTop);
        heads->addWidget(field, line, 1);
        return label;
    };
    m_pSender = new QLabel(this);
    m_pSender->setObjectName(QStringLiteral("memoSender"));
    // Plain text, so directory names are never read as markup.
    m_pSender->setTextFormat(Qt::PlainText);
    m_pSender->setText(UserText(m_data, m_memo.USERKEY));
    head(0, "MEMO_SENDER", m_pSender);

    QStringList names;
    // Carbon-copy keys the directory does not know are dropped, not shown as empty entries.
    for (const QString& key : m_memo.ccKeys) {
        const QString text = UserText(m_data, key);
        if (!text.isEmpty())
            names << text;
    }
    m_pRecipients = new QLabel(this);
    m_pRecipients->setObjectName(QStringLiteral("memoRecipients"));
    m_pRecipients->setTextFormat(Qt::PlainText);
    m_pRecipients->setWordWrap(true);
    m_pRecipients->setText(names.join(QStringLiteral(", ")));
    head(1, "MEMO_REVER", m_pRecipients);

    auto* files = new CAttachmentList(this);
    m_pFiles = files;
    m_pFiles->setObjectName(QStringLiteral("memoAttachments"));
    m_pFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pFiles->setDragEnabled(true);
    m_pFiles->setDragDropMode(QAbstractItemView::DragOnly);
    m_pFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const COM_TXT::SMemoAttachment& file : m_memo.attachments) {
        auto* item = new QListWidgetItem(IconFor(file.name), CMemoReading::AttachmentText(file), m_pFiles);
        item->setToolTip(file.name);
    }
    // Sized for one to five rows. For example, with 3 files, a row hint of 20 and a frame of 1,
    // the height is 20*3+2+4 = 66; with no files it still fits one row, and beyond five the list
    // scrolls.
    const int shown = std::min<int>(int(m_memo.attachments.size()), 5);
    m_pFiles->setFixedHeight(m_pFiles->sizeHintForRow(0) * std::max(shown, 1) + 2 * m_pFiles->frameWidth() +
                             4);
    m_pAttachLabel = head(2, "MEMO_ATTACH", m_pFiles);
    // A memo without files shows no empty list.
    m_pAttachLabel->setVisible(!m_memo.attachments.isEmpty());
    m_pFiles->setVisible(!m_memo.attachments.isEmpty());
    heads->setColumnStretch(1, 1);
    layout->addLayout(heads);

    files->onDrag = [this] { StartDrag(); };
    // Activating a row with a double-click or Enter saves the whole selection if the row is part
    // of it, and otherwise only that row.
    connect(m_pFiles, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        QList<int> rows = SelectedRows();
        const int row = m_pFiles->row(item);
        if (!rows.contains(row))
            rows = {row};
        SaveRows(rows);
    });
    connect(m_pFiles, &QWidget::customContextMenuRequested, this, &CDlgWisperRead::ShowFilesMenu);

    m_pBody = new COM_CONTROL::COHtmlView(this);
    m_pBody->LoadDocument(CMemoReading::BodyHtml(m_memo));
    connect(m_pBody, &COM_CONTROL::COHtmlView::linkActivated, this,
            [](const QUrl& url) { QDesktopServices::openUrl(url); });
    layout->addWidget(m_pBody, 1);

    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("memoStatus"));
    m_pStatus->setTextFormat(Qt::PlainText);
    m_pStatus->setWordWrap(true);
    m_pStatus->hide();
    layout->addWidget(m_pStatus);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pOk = new QPushButton(m_data.Text(QStringLiteral("TXT_CHECK")), this);
    m_pReply = new QPushButton(m_data.Text(QStringLiteral("MEMO_REPLY")), this);
    m_pReplyAll = new QPushButton(m_data.Text(QStringLiteral("MEMO_ALLREPLY")), this);
    m_pOk->setDefault(true);
    buttons->addWidget(m_pOk);
    buttons->addWidget(m_pReply);
    buttons->addWidget(m_pReplyAll);
    layout->addLayout(buttons);
    // Confirms before closing. closeEvent would confirm too, but ConfirmRead's guard makes that
    // second call send nothing.
    connect(m_pOk, &QPushButton::clicked, this, [this] {
        ConfirmRead();
        close();
    });
    connect(m_pReply, &QPushButton::clicked, this, [this] { Reply(false); });
    connect(m_pReplyAll, &QPushButton::clicked, this, [this] { Reply(true); });

    resize(480, 520);
}

QString CDlgWisperRead::SenderText() const
{
    return m_pSender->text();
}

QString CDlgWisperRead::RecipientsText() const
{
    return m_pRecipients->text();
}

QString CDlgWisperRead::StatusText() const
{
    return m_pStatus->text();
}

// With no root set, the cache location plus "/memo" is used. For example, root "/cache/memo" and
// index "42" give "/cache/memo/42".
QString CDlgWisperRead::PrivateFolder() const
{
    QString root = m_strPrivateRoot;
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/memo");
    // The index comes from the server: it may name one folder, never a path.
    return QDir(root).filePath(CMemoReading::SafeAttachmentName(m_memo.INDEX));
}

// ---------------------------------------------------------------- reading and replying

void CDlgWisperRead::ConfirmRead()
{
    // The flag is set even when no sender exists, so a failed or skipped confirmation is never
    // retried.
    if (m_bConfirmed)
        return;
    m_bConfirmed = true;
    if (m_send)
        m_send(m_work.MakeMemoRevDataResult(m_memo.INDEX));
}

// Does nothing once the window is leaving. It confirms first, builds recipients from the memo, the
// directory and the user's own key, quotes the body, and passes its geometry so the writing window
// opens in the same place.
void CDlgWisperRead::Reply(bool toAll)
{
    if (m_bLeaving)
        return;
    ConfirmRead();
    const QStringList keys =
        CMemoReading::ReplyKeys(m_memo, m_data.m_directory, m_data.m_session.myInfo.KEY, toAll);
    const QString html = CMemoReading::ReplyHtml(CMemoReading::BodyHtml(m_memo), toAll);
    emit replyRequested(html, keys, geometry());
    close();
}

void CDlgWisperRead::CloseForLogout()
{
    // Set before close() so closeEvent skips the read confirmation; at logout the memo is not
    // marked read.
    m_bLoggingOut = true;
    m_asked.clear();
    m_pQueue->CancelAll();
    close();
    // closeEvent normally runs Leave already; the m_bLeaving guard makes this call a no-op then.
    Leave();
}

void CDlgWisperRead::closeEvent(QCloseEvent* event)
{
    if (!m_bLoggingOut)
        ConfirmRead();
    event->accept();
    // Every close is accepted; Leave then decides when the window is deleted.
    Leave();
}

void CDlgWisperRead::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a window the user can see asks for attention; one kept hidden while the
    // messenger is locked asks when it is shown.
    if (!m_bAlerted) {
        m_bAlerted = true;
        // m_bAlerted limits this to the first show, so hiding and showing again does not flash
        // again.
        QApplication::alert(this, kAlertMs);
    }
}

// Guarded so that closeEvent and CloseForLogout can both call it.
void CDlgWisperRead::Leave()
{
    if (m_bLeaving)
        return;
    m_bLeaving = true;
    if (m_bListed) {
        m_data.m_memoWindows.Unregister(this);
        m_bListed = false;
    }
    // Keys asked for now would come to nobody.
    m_asked.clear();
    hide();
    // Files already on their way still reach their folder; the window goes after them.
    if (!m_pQueue->IsRunning())
        deleteLater();
}

// ---------------------------------------------------------------- downloads

QList<int> CDlgWisperRead::SelectedRows() const
{
    // Rows come out in ascending order. With nothing selected, the current row is used, and with
    // no current row the list is empty.
    QList<int> rows;
    for (int row = 0; row < m_pFiles->count(); ++row)
        if (m_pFiles->item(row)->isSelected())
            rows << row;
    if (rows.isEmpty() && m_pFiles->currentRow() >= 0)
        rows << m_pFiles->currentRow();
    return rows;
}

// A click on empty space shows no menu. A click on an unselected item replaces the selection with
// that item, while a click inside the selection keeps it whole.
void CDlgWisperRead::ShowFilesMenu(const QPoint& pos)
{
    QListWidgetItem* item = m_pFiles->itemAt(pos);
    if (!item)
        return;
    if (!item->isSelected()) {
        m_pFiles->clearSelection();
        item->setSelected(true);
    }
    QMenu menu(this);
    QAction* save = menu.addAction(m_data.Text(QStringLiteral("SAVE")));
    // exec blocks until the menu closes and returns the chosen action, or null when dismissed.
    if (menu.exec(m_pFiles->viewport()->mapToGlobal(pos)) == save)
        SaveRows(SelectedRows());
}

// The dialog starts in the send-file folder from the settings, or in Documents when that is empty.
// A cancelled dialog or no chooser saves nothing.
void CDlgWisperRead::SaveRows(const QList<int>& rows)
{
    if (rows.isEmpty() || m_bLeaving)
        return;
    QString start = m_data.m_setting.SendFileFolder();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = m_chooseFolder ? m_chooseFolder(this, start) : QString();
    if (folder.isEmpty())
        return;
    SaveRowsInto(rows, folder);
}

void CDlgWisperRead::SaveRowsInto(const QList<int>& rows, const QString& folder)
{
    for (const int row : rows)
        RequestKey(row, folder);
}

// Rows out of range, or any row while leaving, are ignored. Rows already Asked or Loading are
// skipped, so repeated saves never ask twice; Done and Failed rows can be fetched again.
void CDlgWisperRead::RequestKey(int row, const QString& folder)
{
    if (row < 0 || row >= m_rows.size() || m_bLeaving)
        return;
    const ERowState state = m_rows[row].state;
    if (state == ERowState::Asked || state == ERowState::Loading)
        return;
    const QString fileKey = m_memo.attachments[row].FILEKEY;
    // Remembered per row; it later selects owner-only folder permissions and the drag-oriented
    // tooltips.
    m_rows[row].privateCopy = folder == PrivateFolder();
    if (fileKey.isEmpty()) {
        SetRowState(row, ERowState::Failed, tr("The server named no file for this attachment."));
        return;
    }
    // Without the web server's address a key would be asked for in vain.
    if (!CMemoReading::DownloadUrl(m_strWebBase, fileKey).isValid()) {
        SetRowState(row, ERowState::Failed,
                    tr("\"%1\" cannot be downloaded: the address of the web server is not known.")
                        .arg(m_memo.attachments[row].name));
        return;
    }
    // Targets wait first-in, first-out under their file key, so attachments sharing a key are each
    // answered by one reply.
    QList<STarget>& targets = m_asked[fileKey];
    targets.append({row, folder});
    SetRowState(row, ERowState::Asked);
    // The window id goes along as a parameter; no sender, or a negative send result, counts as not
    // connected.
    const int sent =
        m_send ? m_send(m_work.MakeWebAutoLogin(CMemoWindows::kDownloadKind, QString::number(m_nId), fileKey))
               : -1;
    if (sent < 0) {
        // The target just appended is the last in its list. Removing the key when the list empties
        // makes a stray answer fall through WebKeyArrived's lookup.
        QList<STarget>& list = m_asked[fileKey];
        list.removeLast();
        if (list.isEmpty())
            m_asked.remove(fileKey);
        SetRowState(row, ERowState::Failed,
                    tr("\"%1\" cannot be downloaded: the messenger is not connected to the server.")
                        .arg(m_memo.attachments[row].name));
    }
}

// parameter2 carries the file key the key was asked for; answers of another kind, and any answer
// after Leave, are dropped.
void CDlgWisperRead::WebKeyArrived(int kind, const QString& key, const QString& parameter2)
{
    if (kind != CMemoWindows::kDownloadKind || m_bLeaving)
        return;
    // Only a file this window asked for, and each answer for one download only.
    const auto it = m_asked.find(parameter2);
    if (it == m_asked.end())
        return;
    // Taking the first target consumes the answer, so one key starts one download only.
    const STarget target = it->takeFirst();
    if (it->isEmpty())
        m_asked.erase(it);
    StartDownload(target, key);
}

void CDlgWisperRead::StartDownload(const STarget& target, const QString& token)
{
    // The checks run in order (address, headers, folder), and the first that fails gives the
    // message.
    const COM_TXT::SMemoAttachment& file = m_memo.attachments[target.row];
    const QUrl url = CMemoReading::DownloadUrl(m_strWebBase, file.FILEKEY);
    const auto headers = CMemoReading::DownloadHeaders(file.FILEKEY, token);
    QString why;
    if (!url.isValid())
        why = tr("\"%1\" cannot be downloaded: the address of the web server is not known.").arg(file.name);
    else if (!headers)
        why = tr("\"%1\" cannot be downloaded: the server's answer was not usable.").arg(file.name);
    else if (!QDir().mkpath(target.folder))
        why = tr("The folder \"%1\" cannot be made.").arg(QDir::toNativeSeparators(target.folder));
    if (why.isEmpty()) {
        // A drag copy's folder is limited to owner read, write and execute.
        if (m_rows[target.row].privateCopy)
            QFile::setPermissions(target.folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A new run numbers its files from 1 again.
        if (!m_pQueue->IsRunning())
            m_runRows.clear();
        const CDownloadQueue::SItem item{url, target.folder, CMemoReading::SafeAttachmentName(file.name),
                                         *headers};
        if (!m_pQueue->Add(item))
            why = tr("\"%1\" cannot be downloaded: the server's answer was not usable.").arg(file.name);
    }
    if (!why.isEmpty()) {
        SetRowState(target.row, ERowState::Failed, why);
        ShowStatus(why);
        return;
    }
    // Appended only after Add succeeded, so index number-1 stays aligned with the queue's
    // numbering.
    m_runRows.append(target.row);
    SetRowState(target.row, ERowState::Loading);
    EnsurePanel();
}

// A live, uncancelled panel is reused; a cancelled one is scheduled for deletion and replaced by a
// new panel parented to the body view.
void CDlgWisperRead::EnsurePanel()
{
    if (m_pPanel && !m_pPanel->IsCancelled())
        return;
    if (m_pPanel)
        m_pPanel->deleteLater();
    m_pPanel = new CDlgMemoFile(m_data, CDlgMemoFile::Download, m_pBody);
    connect(m_pPanel, &CDlgMemoFile::cancelRequested, this, &CDlgWisperRead::OnPanelCancelled);
    m_pPanel->show();
}

void CDlgWisperRead::OnItemStarted(int number, int count, const QString& name)
{
    if (m_pPanel)
        m_pPanel->ShowItem(number, count, name);
}

void CDlgWisperRead::OnItemFinished(int number, const QString& path)
{
    // value() returns -1 for a number outside this run, and such reports are ignored.
    const int row = m_runRows.value(number - 1, -1);
    if (row < 0)
        return;
    SetRowState(row, ERowState::Done, path);
    emit fileSaved(row, path);
}

void CDlgWisperRead::OnItemFailed(int number, const QString& reason)
{
    // The reason is shown in the status line even when the number maps to no row.
    const int row = m_runRows.value(number - 1, -1);
    if (row >= 0)
        SetRowState(row, ERowState::Failed, reason);
    ShowStatus(reason);
}

// Here the deferred deletion from Leave happens, once every queued item has been tried.
void CDlgWisperRead::OnAllDone(int finished, int failed)
{
    if (m_pPanel) {
        m_pPanel->SetResult(CDlgMemoFile::kDone);
        m_pPanel->hide();
        m_pPanel->deleteLater();
    }
    emit downloadsDone(finished, failed);
    if (m_bLeaving)
        deleteLater();
}

// Loading rows return to None, not Failed, so they show no error and can be fetched again. Asked
// rows stay in m_asked, and a later key still starts their download.
void CDlgWisperRead::OnPanelCancelled()
{
    m_pQueue->CancelAll();
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].state == ERowState::Loading)
            SetRowState(row, ERowState::None);
    if (m_pPanel) {
        m_pPanel->hide();
        m_pPanel->deleteLater();
    }
    ShowStatus(tr("The download was cancelled."));
    if (m_bLeaving)
        deleteLater();
}

// The path is kept only for Done and the error only for Failed, so no stale value survives a state
// change. The item text is rebuilt from the attachment's base text plus a state mark.
void CDlgWisperRead::SetRowState(int row, ERowState state, const QString& detail)
{
    if (row < 0 || row >= m_rows.size())
        return;
    SRow& entry = m_rows[row];
    entry.state = state;
    if (state == ERowState::Done)
        entry.path = detail;
    else
        entry.path.clear();
    entry.error = state == ERowState::Failed ? detail : QString();

    const COM_TXT::SMemoAttachment& file = m_memo.attachments[row];
    QString text = CMemoReading::AttachmentText(file);
    QString tip = file.name;
    switch (state) {
    case ERowState::None:
        break;
    case ERowState::Asked:
    case ERowState::Loading:
        text += QStringLiteral("  \u2026");
        tip = entry.privateCopy ? tr("Getting \"%1\" ready to drag...").arg(file.name)
                                : tr("Downloading \"%1\"...").arg(file.name);
        break;
    case ERowState::Done:
        text += QStringLiteral("  \u2713");
        tip = entry.privateCopy ? tr("Ready: drag \"%1\" to a folder.").arg(file.name)
                                : tr("Saved as %1").arg(QDir::toNativeSeparators(entry.path));
        break;
    case ERowState::Failed:
        text += QStringLiteral("  \u2717");
        tip = entry.error;
        break;
    }
    if (QListWidgetItem* item = m_pFiles->item(row)) {
        item->setText(text);
        item->setToolTip(tip);
    }
}

void CDlgWisperRead::ShowStatus(const QString& text)
{
    m_pStatus->setText(text);
    // An empty text hides the status label instead of leaving a blank line.
    m_pStatus->setVisible(!text.isEmpty());
}

CDlgWisperRead::ERowState CDlgWisperRead::RowState(int row) const
{
    // Out-of-range rows read as None; CompletedPath and RowError rely on this before indexing
    // m_rows.
    return row >= 0 && row < m_rows.size() ? m_rows[row].state : ERowState::None;
}

QString CDlgWisperRead::CompletedPath(int row) const
{
    return RowState(row) == ERowState::Done ? m_rows[row].path : QString();
}

QString CDlgWisperRead::RowError(int row) const
{
    return RowState(row) == ERowState::Failed ? m_rows[row].error : QString();
}

// ---------------------------------------------------------------- dragging out

QMimeData* CDlgWisperRead::DragRows(const QList<int>& rows)
{
    // Done rows whose file still exists become URLs. None, Failed, and Done rows whose file has
    // vanished are fetched into the private folder. Asked and Loading rows are left as they are.
    // The caller owns any returned data.
    QList<QUrl> urls;
    QList<int> missing;
    for (const int row : rows) {
        const ERowState state = RowState(row);
        if (state == ERowState::Done && QFileInfo(m_rows[row].path).isFile())
            urls << QUrl::fromLocalFile(m_rows[row].path);
        else if (state != ERowState::Asked && state != ERowState::Loading && row >= 0 && row < m_rows.size())
            missing << row;
    }
    // Files not here yet are fetched now; their rows can be dragged once they are in.
    if (!missing.isEmpty()) {
        const QString folder = PrivateFolder();
        for (const int row : missing)
            RequestKey(row, folder);
        ShowStatus(tr("The files are being downloaded; drag them again when they are ready."));
    }
    // A drag of rows none of which are on disk yet carries nothing; the rows only start
    // downloading.
    if (urls.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void CDlgWisperRead::StartDrag()
{
    QMimeData* data = DragRows(SelectedRows());
    // With a runner, ownership of the data passes to it; otherwise the data is deleted here.
    if (data && m_runDrag)
        m_runDrag(m_pFiles, data);
    else
        delete data;
}

} // namespace DLG_UI
