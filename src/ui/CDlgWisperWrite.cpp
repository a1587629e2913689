/*
 * Composes and sends a memo. Recipients appear as chips in CUserHair, the body in an HTML editor
 * and the attachments in a list, while the content itself lives in m_draft. Each attached path
 * first gets a web auto-login request, and the draft adds the file only when WebKeyArrived brings
 * its key. Send sends the memo at once when nothing needs uploading; otherwise CMemoUploadQueue
 * uploads with a progress panel and UploadDone stores the keys, then either renews keys for failed
 * files or sends. The window is registered in m_memoWindows for its whole life and deletes itself
 * when closed.
 */
#include "CDlgWisperWrite.h"

#include "CDirectoryTreeModel.h"
#include "CDlgMemoFile.h"
#include "CDlgMessageBox.h"
#include "COHtmlEdit.h"
#include "CUserHair.h"
#include "app/CMainData.h"
#include "app/CMemoUploadQueue.h"
#include "protocol/CXmlWork.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {

// The format the directory tree uses for dragged colleagues and departments: their keys, one per
// line.
QString ColleagueMime()
{
    return QString::fromLatin1(CDirectoryTreeModel::kColleagueMimeType);
}

} // namespace

// The draft's display-text function reads the view settings at each call, so chip texts follow the
// current tree-view options.
CDlgWisperWrite::CDlgWisperWrite(CMainData& data, COM_TXT::CXmlWork& work, CMainCommands::Sender send,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window), m_data(data), m_work(work), m_send(std::move(send)),
      m_draft(data.m_directory,
              [&data](const TreeCtrlItem& node) {
                  return CDirectoryTreeModel::DisplayText(node, data.m_setting.m_nTreeItemView,
                                                          data.m_setting.m_bNickView);
              }),
      m_nId(data.m_memoWindows.NextId())
{
    // Every close path, including SendMemo and CloseForLogout, destroys the window, and the
    // destructor then unlists it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("memoWrite"));
    setWindowTitle(data.Text(QStringLiteral("WHISPERWRITE_TITLE")));
    setAcceptDrops(true);
    resize(kDefaultWidth, kDefaultHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 10, 3, 8);
    layout->setSpacing(6);

    // Recipients: the label, then the chips.
    auto* to = new QHBoxLayout;
    to->setContentsMargins(7, 0, 0, 0);
    auto* toLabel = new QLabel(data.Text(QStringLiteral("MEMO_REVER")), this);
    // The label plus the row's 7-pixel left margin makes a 90-pixel first column, matching the
    // attachments row's margin.
    toLabel->setFixedWidth(90 - 7);
    toLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pHair = new CUserHair(data, this);
    m_pHair->setObjectName(QStringLiteral("recipients"));
    m_pHair->setFixedHeight(70);
    m_pHair->setAccessibleName(toLabel->text());
    to->addWidget(toLabel, 0, Qt::AlignTop);
    to->addWidget(m_pHair, 1);
    layout->addLayout(to);
    // The chips are redrawn only when the draft actually removed a recipient at that index.
    connect(m_pHair, &CUserHair::removeRequested, this, [this](int index) {
        if (m_draft.RemoveRecipient(index))
            ShowChips();
    });

    m_pEditor = new COM_CONTROL::COHtmlEdit(data, this);
    m_pEditor->setObjectName(QStringLiteral("htmlEdit"));
    // Enter starts a new line in the body; sending is Ctrl+S or the button.
    m_pEditor->SetEnterSends(false);
    // The default font can only be applied once the editor's page has loaded.
    connect(m_pEditor, &COM_CONTROL::COHtmlEdit::pageLoaded, m_pEditor,
            [this] { m_pEditor->ApplyFont(QString(), QStringLiteral("13"), QStringLiteral("RGB(0,0,0)")); });
    layout->addWidget(m_pEditor, 1);

    // Attachments: the label with the button that adds, then the list.
    auto* files = new QHBoxLayout;
    files->setContentsMargins(7, 0, 0, 0);
    auto* filesLabel = new QLabel(data.Text(QStringLiteral("MEMO_ATTACH")), this);
    m_pAttach = new QToolButton(this);
    m_pAttach->setObjectName(QStringLiteral("attach"));
    m_pAttach->setAutoRaise(true);
    m_pAttach->setFocusPolicy(Qt::StrongFocus);
    m_pAttach->setToolTip(filesLabel->text());
    m_pAttach->setAccessibleName(filesLabel->text());
    QIcon attachIcon;
    const auto image = [&data](const char* name) {
        return data.ImagePath(CImageFolders::Wisper, QString::fromLatin1(name));
    };
    attachIcon.addFile(image("whisper-mypc.png"), {}, QIcon::Normal);
    attachIcon.addFile(image("whisper-mypc-in.png"), {}, QIcon::Active);
    attachIcon.addFile(image("whisper-mypc-cursor.png"), {}, QIcon::Selected);
    // No picture could be loaded, so the button shows "+" instead of an empty face.
    if (attachIcon.availableSizes().isEmpty())
        m_pAttach->setText(QStringLiteral("+")); // still a button without its pictures
    else
        m_pAttach->setIcon(attachIcon);
    m_pAttach->setIconSize(QSize(22, 22));
    connect(m_pAttach, &QToolButton::clicked, this, &CDlgWisperWrite::ChooseFiles);
    files->addWidget(filesLabel);
    files->addWidget(m_pAttach);
    files->addStretch(1);
    layout->addLayout(files);
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("attachments"));
    m_pList->setAccessibleName(filesLabel->text());
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setFixedHeight(80);
    m_pList->setIconSize(QSize(16, 16));
    // Lets eventFilter catch the Delete key on the list.
    m_pList->installEventFilter(this);
    filesLabel->setBuddy(m_pList);
    layout->addWidget(m_pList);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pSend = new QPushButton(data.Text(QStringLiteral("MEMO_SEND")), this);
    m_pSend->setObjectName(QStringLiteral("send"));
    m_pSend->setToolTip(QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText));
    m_pCancel = new QPushButton(data.Text(QStringLiteral("TXT_CANCLE")), this);
    m_pCancel->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(m_pSend);
    buttons->addWidget(m_pCancel);
    layout->addLayout(buttons);
    connect(m_pSend, &QPushButton::clicked, this, &CDlgWisperWrite::Send);
    connect(m_pCancel, &QPushButton::clicked, this, &QWidget::close);

    // A window-wide context makes Ctrl+S work whatever child has the focus.
    auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    sendKey->setContext(Qt::WindowShortcut);
    connect(sendKey, &QShortcut::activated, this, &CDlgWisperWrite::Send);
    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    // The body has the focus first; Tab goes down the window and round to the chips
    // (they join the chain at its end, just before the body).
    m_pEditor->setFocus();
    setTabOrder(m_pEditor, m_pAttach);
    setTabOrder(m_pAttach, m_pList);
    setTabOrder(m_pList, m_pSend);
    setTabOrder(m_pSend, m_pCancel);

    // Either order works for the starting text. If SetInitialHtml comes first, the timer inserts
    // it; if it comes after the timer fired, m_bInitialDue makes it insert at once.
    m_initialTimer.setSingleShot(true);
    m_initialTimer.setInterval(kInitialHtmlDelayMs);
    connect(&m_initialTimer, &QTimer::timeout, this, [this] {
        m_bInitialDue = true;
        InsertInitialHtml();
    });
    m_initialTimer.start();

    data.m_memoWindows.Register(this);
}

CDlgWisperWrite::~CDlgWisperWrite()
{
    m_data.m_memoWindows.Unregister(this);
}

// ---------------------------------------------------------------- set up

void CDlgWisperWrite::SetInitialHtml(const QString& html)
{
    m_strInitialHtml = html;
    if (m_bInitialDue)
        InsertInitialHtml();
}

// A negative delay is clamped to 0, and the timer restarts only if it has not fired yet.
void CDlgWisperWrite::SetInitialHtmlDelay(int ms)
{
    m_initialTimer.setInterval(std::max(0, ms));
    if (!m_bInitialDue)
        m_initialTimer.start();
}

// Runs at most once per text, because the text is cleared after insertion; an empty text inserts
// nothing.
void CDlgWisperWrite::InsertInitialHtml()
{
    if (m_strInitialHtml.isEmpty())
        return;
    const bool empty = m_pEditor->document()->isEmpty();
    // After what the user may have typed meanwhile; into an empty body the cursor
    // stays on top, where a reply is written above the quote.
    m_pEditor->InsertHtml(m_strInitialHtml, COM_CONTROL::COHtmlEdit::EInsertAt::End);
    m_strInitialHtml.clear();
    if (empty)
        m_pEditor->moveCursor(QTextCursor::Start);
}

// ---------------------------------------------------------------- recipients

bool CDlgWisperWrite::AddRecipient(const QString& text, const TreeCtrlItem& node)
{
    // When the draft refuses the recipient, the chips stay as they were and false is returned.
    if (!m_draft.AddRecipient(node.KEY, text))
        return false;
    ShowChips();
    return true;
}

// Null nodes are skipped, and the result sums what the draft reports added per node.
int CDlgWisperWrite::AddNodes(const QList<TreeCtrlItem*>& nodes)
{
    int added = 0;
    for (const TreeCtrlItem* node : nodes)
        if (node)
            added += m_draft.AddNode(*node);
    if (added > 0)
        ShowChips();
    return added;
}

void CDlgWisperWrite::ShowChips()
{
    m_pHair->SetNames(m_draft.RecipientTexts());
}

// ---------------------------------------------------------------- attachments

void CDlgWisperWrite::ChooseFiles()
{
    // Blocked during an upload. open() keeps the dialog non-modal, and the dialog deletes itself
    // when closed.
    if (IsUploading())
        return;
    QString folder = m_data.m_setting.SendFileFolder();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dialog = new QFileDialog(this, m_data.Text(QStringLiteral("MEMO_ATTACH")), folder);
    dialog->setObjectName(QStringLiteral("attachDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // "*" and not "*.*": here a name without a dot is a file like any other.
    dialog->setNameFilter(QStringLiteral("All Files (*)"));
    connect(dialog, &QFileDialog::filesSelected, this,
            [this](const QStringList& paths) { RequestAttachments(paths); });
    dialog->open();
}

// Files join the draft only when their key arrives. The first failed send stops the rest of the
// paths with one message, while earlier paths stay requested; the result is true if any request
// went out.
bool CDlgWisperWrite::RequestAttachments(const QStringList& paths)
{
    if (paths.isEmpty())
        return false;
    if (!SignedIn()) {
        Tell(QStringLiteral("MEMO_NOTLOGIN"));
        return false;
    }
    bool asked = false;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QString request =
            m_work.MakeWebAutoLogin(CMemoWindows::kUploadKind, QString::number(m_nId), path);
        if (!m_send || m_send(request) < 0) {
            Tell(QStringLiteral("MEMO_NOTLOGIN"));
            break;
        }
        m_draft.KeyRequested(path);
        asked = true;
    }
    return asked;
}

// The draft matches the answer to a requested path. Renewed, Missing and NotAsked answers change
// nothing on screen.
void CDlgWisperWrite::WebKeyArrived(int kind, const QString& key, const QString& parameter2)
{
    if (kind != CMemoWindows::kUploadKind)
        return;
    switch (m_draft.KeyArrived(key, parameter2)) {
    case CMemoDraft::EAttach::Added:
        ShowAttachments();
        break;
    case CMemoDraft::EAttach::TooMany:
        Tell(QStringLiteral("MEMO_FILECOUNT"));
        break;
    case CMemoDraft::EAttach::TooLarge:
        Tell(QStringLiteral("MEMO_FILESIZE"));
        break;
    case CMemoDraft::EAttach::Renewed:
    case CMemoDraft::EAttach::Missing:
    case CMemoDraft::EAttach::NotAsked:
        break;
    }
}

// Rebuilt whole from the draft, so list rows always match the draft's attachment indexes.
void CDlgWisperWrite::ShowAttachments()
{
    m_pList->clear();
    for (const CMemoDraft::SAttachment& file : m_draft.Attachments()) {
        auto* row = new QListWidgetItem(m_icons.icon(QFileInfo(file.path)),
                                        file.name + QLatin1Char('(') + file.sizeText + QLatin1Char(')'));
        row->setToolTip(file.path);
        m_pList->addItem(row);
    }
}

void CDlgWisperWrite::RemoveSelectedAttachments()
{
    if (IsUploading())
        return;
    QList<int> rows;
    for (const QListWidgetItem* item : m_pList->selectedItems())
        rows << m_pList->row(item);
    if (rows.isEmpty())
        return;
    // Removing from the highest row down keeps the remaining indexes valid; for rows 1 and 3, row
    // 3 goes first, then row 1.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : std::as_const(rows))
        m_draft.RemoveAttachment(row);
    ShowAttachments();
}

// Acting on release, without auto-repeat, removes once per key press.
bool CDlgWisperWrite::eventFilter(QObject* watched, QEvent* event)
{
    // On release, so that a held key does not go on removing.
    if (watched == m_pList && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && !key->isAutoRepeat()) {
            RemoveSelectedAttachments();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- drops

bool CDlgWisperWrite::Takes(const QDropEvent& event)
{
    const QMimeData* mime = event.mimeData();
    if (!mime)
        return false;
    if (mime->hasFormat(ColleagueMime()))
        return true;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

void CDlgWisperWrite::dragEnterEvent(QDragEnterEvent* event)
{
    // No drop is offered while an upload runs.
    if (!IsUploading() && Takes(*event))
        event->acceptProposedAction();
}

void CDlgWisperWrite::dragMoveEvent(QDragMoveEvent* event)
{
    if (!IsUploading() && Takes(*event))
        event->acceptProposedAction();
}

void CDlgWisperWrite::dropEvent(QDropEvent* event)
{
    if (IsUploading() || !Takes(*event))
        return;
    const QMimeData* mime = event->mimeData();
    // When colleague data and files arrive together, only the colleagues are taken. Each key is
    // tried as a user, then as a department, and unknown keys are dropped.
    if (mime->hasFormat(ColleagueMime())) {
        const QStringList keys =
            QString::fromUtf8(mime->data(ColleagueMime())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QList<TreeCtrlItem*> nodes;
        for (const QString& key : keys) {
            TreeCtrlItem* node = m_data.m_directory.FindUser(key.trimmed());
            if (!node)
                node = m_data.m_directory.FindDepartment(key.trimmed());
            if (node)
                nodes << node;
        }
        AddNodes(nodes);
    } else {
        QStringList paths;
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile())
                continue;
            const QString path = url.toLocalFile();
            // Local files the draft rejects are left out before any key is asked for.
            if (CMemoDraft::DroppedPathFits(path))
                paths << path;
        }
        RequestAttachments(paths);
    }
    // The drop is accepted even when nothing from it was added.
    event->acceptProposedAction();
}

// ---------------------------------------------------------------- sending

bool CDlgWisperWrite::Send()
{
    // m_bSent stops a second send between SendMemo and the window's deletion.
    if (IsUploading() || m_bSent)
        return false;
    if (m_draft.Recipients().isEmpty()) {
        Tell(QStringLiteral("MEMO_NORECEIVER"));
        return false;
    }
    if (!SignedIn()) {
        Tell(QStringLiteral("MEMO_NOTLOGIN"));
        return false;
    }
    // UploadItems fills m_uploadRows so that the queue's keys can be matched back to attachments;
    // with nothing left to upload, the memo goes at once.
    const QList<SMemoUploadItem> items = m_draft.UploadItems(&m_uploadRows);
    if (items.isEmpty())
        return SendMemo();

    auto* queue = new CMemoUploadQueue(m_pNetwork, this);
    auto* panel = new CDlgMemoFile(m_data, CDlgMemoFile::Upload, m_pEditor);
    panel->setObjectName(QStringLiteral("uploadPanel"));
    connect(queue, &CMemoUploadQueue::itemStarted, panel, &CDlgMemoFile::ShowItem);
    connect(queue, &CMemoUploadQueue::itemProgress, panel, &CDlgMemoFile::SetProgress);
    connect(panel, &CDlgMemoFile::cancelRequested, queue, &CMemoUploadQueue::Cancel);
    connect(queue, &CMemoUploadQueue::allDone, this, &CDlgWisperWrite::UploadDone);
    // On a failed start, the panel and queue are deleted at once, the window is never set busy,
    // and the message lists every file.
    if (!queue->Start(m_strWebBase, m_draft.RecipientsText(), items)) {
        delete panel;
        delete queue;
        m_uploadRows.clear();
        QStringList names;
        for (const SMemoUploadItem& item : items)
            names << item.name;
        Tell(QStringLiteral("MEMO_UPLOADFAIL"), names.join(QLatin1Char('\n')));
        return false;
    }
    m_pQueue = queue;
    m_pPanel = panel;
    panel->show();
    // The send button, attach button and list stay disabled until UploadDone.
    SetBusy(true);
    return true;
}

// Called from a queue signal that a panel cancel can also trigger, so both objects go by
// deleteLater rather than delete.
void CDlgWisperWrite::UploadDone(int result, const QStringList& keys)
{
    // The queue or the panel may be the one calling: both go once this is over.
    if (m_pPanel) {
        m_pPanel->hide();
        m_pPanel->deleteLater();
    }
    if (m_pQueue)
        m_pQueue->deleteLater();
    m_pPanel = nullptr;
    m_pQueue = nullptr;
    SetBusy(false);
    // A cancel keeps the memo as it was and shows no message.
    if (result == CMemoUploadQueue::kResultCancelled) {
        m_uploadRows.clear();
        return; // the memo stays as it was, attachments and all
    }
    // Files that did go keep their keys: another Send uploads only the rest.
    m_draft.SetFileKeys(m_uploadRows, keys);
    m_uploadRows.clear();
    const QStringList failed = m_draft.FilesWithoutKey();
    if (!failed.isEmpty()) {
        // Each failed file asks for a fresh upload key at once, so the next Send can
        // try it again.
        const QStringList renew = m_draft.FilesToRenew();
        for (const QString& path : renew) {
            if (m_send &&
                m_send(m_work.MakeWebAutoLogin(CMemoWindows::kUploadKind, QString::number(m_nId), path)) >= 0)
                m_draft.KeyRequested(path);
        }
        Tell(QStringLiteral("MEMO_UPLOADFAIL"), failed.join(QLatin1Char('\n')));
        return;
    }
    SendMemo();
}

bool CDlgWisperWrite::SendMemo()
{
    const QString request = m_draft.SendRequest(m_work, m_pEditor->PlainText());
    // A failed send leaves the window open with the memo unsent, so it can be sent again.
    if (!m_send || m_send(request) < 0) {
        Tell(QStringLiteral("MEMO_NOTLOGIN"));
        return false;
    }
    m_bSent = true;
    emit memoSent();
    close();
    return true;
}

void CDlgWisperWrite::SetBusy(bool busy)
{
    // Cancel stays enabled during an upload.
    m_pSend->setEnabled(!busy);
    m_pAttach->setEnabled(!busy);
    m_pList->setEnabled(!busy);
}

void CDlgWisperWrite::CloseForLogout()
{
    // Without a session nothing can go; the window goes without a word.
    if (m_pQueue)
        m_pQueue->Cancel();
    close();
}

void CDlgWisperWrite::Tell(const QString& textKey, const QString& extra)
{
    const QString name = QStringLiteral("message:") + textKey;
    // Only one box per text key is visible at a time: a visible direct child with the same name
    // makes this call show nothing.
    for (const CDlgMessageBox* open : findChildren<CDlgMessageBox*>(name, Qt::FindDirectChildrenOnly))
        if (open->isVisible())
            return;
    QString text = m_data.Text(textKey);
    // A key missing from the language file is shown as the text itself.
    if (text.isEmpty())
        text = textKey;
    if (!extra.isEmpty())
        text += QLatin1Char('\n') + extra;
    // A text that is no key of the language file is shown as it is.
    CDlgMessageBox::Tell(m_data, text, QStringLiteral("WHISPERWRITE_TITLE"), name, this);
}

} // namespace DLG_UI
