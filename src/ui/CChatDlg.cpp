/*
 * Builds a chat room's window and keeps it in step with the room object. The room calls back to
 * show the window, set its title, alert, and insert or change lines, and the window turns those
 * lines into transcript items for the view. User actions go back to the room or to file, picture
 * and remote-support helpers that may be absent. These actions come from the buttons, the
 * composer, drops, transcript links and closing. Opening links, choosing files and choosing save
 * paths go through function members holding defaults. A capture window and a remote panel are made
 * on first need and reused. The room decides about closing, unless Destroy has set the destroying
 * flag.
 */
#include "CChatDlg.h"

#include "CCapDlg.h"
#include "CChatPainter.h"
#include "CDirectoryTreeModel.h"
#include "CDlgCaptureView.h"
#include "CDlgFont.h"
#include "CDlgMessageBox.h"
#include "CDlgRemote.h"
#include "CElidedLabel.h"
#include "COChatView.h"
#include "COHtmlEdit.h"
#include "CPopMessageView.h"
#include "CSoundPlayer.h"
#include "RgbText.h"
#include "app/CMainData.h"
#include "app/CReceivedFiles.h"
#include "app/CRoomFiles.h"
#include "app/CRoomPictures.h"
#include "chat/CChatTranscript.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {

using CHATITEM = COChatView::CHATITEM;

// Maps a room line to a view item. Messages become own or other by the line's own flag. File lines
// take the file name as their text and get their transfer fields from ApplyFileLine. A non-empty
// number text becomes the item's number. Unread state is copied as it is, and readByMe is reduced
// to 0 or 1.
std::unique_ptr<CHATITEM> ToItem(const SChatLine& line)
{
    auto item = std::make_unique<CHATITEM>();
    switch (line.kind) {
    case SChatLine::EKind::Message:
        item->kind = line.own ? CChatTranscript::kOwnMessage : CChatTranscript::kOtherMessage;
        break;
    case SChatLine::EKind::System:
        item->kind = CChatTranscript::kSystemLine;
        break;
    case SChatLine::EKind::DateLine:
        item->kind = CChatTranscript::kDateLine;
        break;
    case SChatLine::EKind::FileSend:
        item->kind = CChatTranscript::kOwnFile;
        break;
    case SChatLine::EKind::FileRev:
        item->kind = CChatTranscript::kReceivedFile;
        break;
    }
    item->strText = line.kind == SChatLine::EKind::FileSend || line.kind == SChatLine::EKind::FileRev
                        ? line.fileName
                        : line.text;
    item->strFontFace = line.fontFace;
    item->nFontSize = line.fontSize;
    item->colour = line.colour;
    item->strSenderName = line.senderName;
    item->strSenderKey = line.senderKey;
    item->strTimeText = line.timeText;
    item->time = line.time;
    if (!line.numberText.isEmpty())
        item->strNumber = line.numberText;
    // ApplyFileLine sets the number again, falling back to the file key when the line has no
    // number text.
    if (item->IsFile())
        CChatDlg::ApplyFileLine(line, *item);
    item->unreadBy = line.unreadBy;
    item->readByMe = line.readByMe ? 1 : 0;
    return item; // the transcript cuts a long text when it takes the item
}

// Collects only the local-file URLs of a drag. Null data, no URLs, or only non-local URLs give an
// empty list, which both drag handlers take as "no files".
QStringList LocalFiles(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

} // namespace

// Copies the transfer fields from a room line onto an item. FileLineChanged calls it again on the
// item already in the view, so progress and state change in place.
void CChatDlg::ApplyFileLine(const SChatLine& line, CHATITEM& item)
{
    // A file item is found by its message number: the key may change when a download
    // goes on under a new one.
    item.strNumber = line.numberText.isEmpty() ? line.fileKey : line.numberText;
    item.strText = line.fileName;
    item.strFileSize = line.fileSize;
    item.filePercentX100 = line.filePercentX100;
    item.strFileStatus = line.fileStatus;
    item.strFileSpeed = line.fileSpeed;
    switch (line.fileState) {
    case SChatLine::EFileState::Offered:
        item.fileState = CChatTranscript::kFileOffered;
        break;
    case SChatLine::EFileState::Transferring:
        item.fileState = CChatTranscript::kFileTransferring;
        break;
    case SChatLine::EFileState::Done:
        item.fileState = CChatTranscript::kFileDone;
        break;
    case SChatLine::EFileState::Stopped:
        item.fileState = CChatTranscript::kFileStopped;
        break;
    case SChatLine::EFileState::Expired:
        item.fileState = CChatTranscript::kFileExpired;
        break;
    }
}

// Lays out, top to bottom, the member label and the transcript in a splitter, then the connection
// line, the typing line, the button bar and the composer. It then wires the view's signals to the
// room and registers with the remote helper.
CChatDlg::CChatDlg(CMainData& data, CChatRoom& room, std::function<bool()> connected, QWidget* parent)
    : QWidget(parent), m_data(data), m_room(room), m_connected(std::move(connected))
{
    setMinimumSize(kMinWidth, kMinHeight);
    // The window opens 30 pixels wider and 50 higher than its minimum.
    resize(kMinWidth + 30, kMinHeight + 50);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 5);
    layout->setSpacing(0);
    m_pMembers = new QLabel(this);
    m_pMembers->setObjectName(QStringLiteral("members"));
    m_pMembers->setTextFormat(Qt::PlainText);
    m_pMembers->setContentsMargins(8, 6, 8, 6);
    m_pMembers->setWordWrap(true);
    m_pMembers->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pMembers->setMinimumHeight(kMemberAreaMin);
    m_pMembers->setMaximumHeight(kMemberAreaMax);
    // A press on the member label opens the member list; see eventFilter.
    m_pMembers->installEventFilter(this);
    m_pView = new COChatView(data, this);
    m_pView->setObjectName(QStringLiteral("transcript"));
    // The member area and the transcript share the height; the line between them moves.
    m_pSplitter = new QSplitter(Qt::Vertical, this);
    m_pSplitter->setHandleWidth(8);
    // Neither pane can be dragged down to zero height.
    m_pSplitter->setChildrenCollapsible(false);
    m_pSplitter->addWidget(m_pMembers);
    m_pSplitter->addWidget(m_pView);
    // Extra height goes to the transcript, while the member label stays within its own minimum and
    // maximum.
    m_pSplitter->setStretchFactor(1, 1);
    m_pSplitter->setSizes({kMemberAreaMin + 10, 400});
    layout->addWidget(m_pSplitter, 1);

    // The button bar with the typing line.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(5, 2, 5, 2);
    struct SButton
    {
        EButton id;
        const char* key;
        bool shown;
    };
    // The capture and remote-control buttons are made only when the server's value for them is
    // non-zero. Otherwise Button() returns null for them, which SetTitle allows for.
    const SButton buttons[] = {
        {kFile, "FILE", true},
        {kFont, "FONT", true},
        {kCapture, "CAPTURE", data.m_server.m_nCapture != 0},
        {kRemoteControl, "REMOTECONTROL", data.m_server.m_nRemoteControl != 0},
        {kRoomOut, "ROOMOUT", true},
    };
    for (const SButton& b : buttons) {
        if (!b.shown)
            continue;
        auto* button = new QToolButton(this);
        button->setText(data.Text(QString::fromLatin1(b.key)));
        button->setAutoRaise(true);
        // The id is copied into the slot, and ButtonClicked dispatches on it.
        const int id = b.id;
        connect(button, &QToolButton::clicked, this, [this, id] { ButtonClicked(id); });
        m_buttons.append({id, button});
        // A stretch before the leave button pushes it to the far right of the bar.
        if (b.id == kRoomOut)
            bar->addStretch(1);
        bar->addWidget(button);
    }
    // The typing line has a row of its own over the buttons, the whole width of the
    // window: beside the buttons a longer name would not fit. It shortens its text only
    // when even this row runs out.
    m_pConnection = new CConnectionLine(this);
    layout->addWidget(m_pConnection);
    m_pTyping = new CElidedLabel(this);
    m_pTyping->setObjectName(QStringLiteral("typing"));
    m_pTyping->setContentsMargins(9, 2, 9, 0);
    layout->addWidget(m_pTyping);
    layout->addLayout(bar);

    m_pComposer = new COM_CONTROL::COHtmlEdit(data, this);
    m_pComposer->setObjectName(QStringLiteral("composer"));
    m_pComposer->setFixedHeight(90);
    // Each time the composer's page loads, the composer applies the chat font to itself.
    connect(m_pComposer, &COM_CONTROL::COHtmlEdit::pageLoaded, m_pComposer,
            &COM_CONTROL::COHtmlEdit::ApplyChatFont);
    connect(m_pComposer, &COM_CONTROL::COHtmlEdit::sendRequested, this, &CChatDlg::SendComposer);
    connect(m_pComposer, &COM_CONTROL::COHtmlEdit::autoTextRequested, this, [this](int digit) {
        // Ctrl and a digit: the phrase kept under that digit replaces the text.
        const QString phrase = m_data.m_setting.m_autoText.s[digit];
        // An empty slot leaves the composer's text as it is.
        if (!phrase.isEmpty())
            m_pComposer->SetContentHtml(COM_CONTROL::COHtmlEdit::AutoTextHtml(phrase));
    });
    // Every key release hands the room the composer's current plain text.
    connect(m_pComposer, &COM_CONTROL::COHtmlEdit::keyReleased, this,
            [this] { m_room.KeyReleased(m_pComposer->PlainText()); });
    auto* composerRow = new QHBoxLayout;
    composerRow->setContentsMargins(5, 0, 5, 0);
    composerRow->addWidget(m_pComposer);
    layout->addLayout(composerRow);

    connect(m_pView, &COChatView::topReached, this, [this] { m_room.ScrolledToTop(); });
    // Of the items the view reports as drawn, only the numbers of message items go to the room.
    connect(m_pView, &COChatView::itemsDrawn, this, [this](const QList<const CHATITEM*>& items) {
        QStringList numbers;
        for (const CHATITEM* item : items)
            if (item->IsMessage())
                numbers << item->strNumber;
        m_room.MessagesDrawn(numbers);
    });
    // Default handlers for opening a link, picking files to send and picking a save path; both
    // file dialogs start in the send folder.
    m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    m_chooseFiles = [this] {
        return QFileDialog::getOpenFileNames(this, m_data.Text(QStringLiteral("FILE")), SendFileFolder(),
                                             QStringLiteral("All Files (*)"));
    };
    m_chooseSavePath = [this](const QString& name) {
        return QFileDialog::getSaveFileName(this, m_data.Text(QStringLiteral("FILE_SAVEAS")),
                                            QDir(SendFileFolder()).filePath(name),
                                            QStringLiteral("All Files (*)"));
    };
    connect(m_pView, &COChatView::urlClicked, this, &CChatDlg::OpenLink);
    // A link in a picture request opens the capture window, and any link in a two-way request goes
    // to the remote handler. Every other link goes to FileLinkClicked, which ignores items that
    // are not files.
    connect(m_pView, &COChatView::linkClicked, this, [this](int id, const CHATITEM* item) {
        if (item && item->kind == CChatTranscript::kRequestAccept && id == CChatPainter::kLinkRequestAccept) {
            ShowCapture();
            return;
        }
        if (item && item->kind == CChatTranscript::kRequestTwo) {
            RemoteLinkClicked(id, item);
            return;
        }
        FileLinkClicked(id, item);
    });
    connect(m_pView, &COChatView::wholeMessageRequested, this, [this](const CHATITEM* item) {
        // The pop-up is made once and reused for every later request.
        if (!m_pWhole)
            m_pWhole = new CPopMessageView(this);
        // Shows the item's full text when it has one, otherwise the shown text.
        m_pWhole->Show(item->strFullText.isEmpty() ? item->strText : item->strFullText);
    });
    // Esc and Ctrl+W close the window as its close box does, wherever the focus is in it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // The room's remote helper is used only when it is a CRemoteSupport; otherwise the pointer
    // stays null and every remote action is skipped.
    m_pRemote = dynamic_cast<CRemoteSupport*>(room.Remote());
    if (m_pRemote)
        m_pRemote->SetView(this);
    // Besides the caption, this fills the member label and sets whether the remote button is
    // enabled.
    SetTitle(m_room.Title());
}

// Unregisters from the remote helper. It detaches from the room only if the room still points at
// this window and the room itself did not ask for the window to go.
CChatDlg::~CChatDlg()
{
    if (m_pRemote)
        m_pRemote->SetView(nullptr);
    // The room lives on without a window only while it is being closed.
    if (!m_bDestroying && m_room.View() == this)
        m_room.SetView(nullptr);
}

// Linear search of the created buttons; a button that was never made gives null.
QToolButton* CChatDlg::Button(EButton id) const
{
    for (const auto& [buttonId, button] : m_buttons)
        if (buttonId == id)
            return button;
    return nullptr;
}

// ---------------------------------------------------------------- the room's requests

void CChatDlg::Present(IRoomWindow::EShow how)
{
    switch (how) {
    // Restores from minimized or hidden, raises, and asks for activation.
    case IRoomWindow::EShow::Foreground:
        showNormal();
        raise();
        activateWindow();
        break;
    case IRoomWindow::EShow::Normal:
        QWidget::show();
        break;
    case IRoomWindow::EShow::Minimized:
        showMinimized();
        break;
    case IRoomWindow::EShow::Hidden:
        hide();
        break;
    }
}

bool CChatDlg::IsMinimized() const
{
    // A window nobody can see acknowledges nothing.
    return isMinimized() || !isVisible();
}

// The flag is set first so that closeEvent accepts and the destructor leaves the room's view
// alone. Deletion waits for the event loop, so the caller may still use the window until it
// returns.
void CChatDlg::Destroy()
{
    m_bDestroying = true;
    hide();
    deleteLater();
}

void CChatDlg::SetTitle(const QString& title)
{
    setWindowTitle(title);
    // A named room shows its name above its members.
    const QString members = m_room.MemberNames().join(QStringLiteral(", "));
    const QString alias = m_room.Alias();
    // For example, alias "Team" with members A and B gives "Team", a line break, then "A, B";
    // without an alias only "A, B".
    const QString header = alias.isEmpty() ? members : alias + QLatin1Char('\n') + members;
    m_pMembers->setText(header);
    m_pMembers->setToolTip(header);
    // Remote support is between two colleagues.
    if (QToolButton* remote = Button(kRemoteControl))
        remote->setEnabled(m_room.IsOneToOne());
}

void CChatDlg::SetTypingLine(const QString& text)
{
    m_pTyping->SetFullText(text);
}

void CChatDlg::SetLoading(bool loading)
{
    if (loading)
        m_pView->StartLoading();
    else
        m_pView->StopLoading();
}

// Two cases are handled. Lines added at the end, while the view already has items, are appended
// one at a time. Lines inserted at index 0 form an older page and are handed over at once. Inserts
// anywhere else are ignored.
void CChatDlg::LinesInserted(int first, int count)
{
    const QList<SChatLine>& lines = m_room.Lines();
    // For example, with the view non-empty and the room now holding 50 lines, first 48 and count 2
    // appends. First 0 always takes the page path, even when the view is empty.
    const bool append = first > 0 && first + count == lines.size() && m_pView->ItemCount() > 0;
    if (append) {
        // Live messages and caught-up pages: the view puts date lines where days change.
        for (int i = first; i < first + count; ++i) {
            // Date lines never become items here, in either path.
            if (lines[i].kind == SChatLine::EKind::DateLine)
                continue;
            auto item = ToItem(lines[i]);
            item->strPhoto = PhotoOf(lines[i]);
            // New lines take the view to the end unless the user has scrolled up to
            // read; then the view keeps its place and the strip shows the message.
            if (item->IsMessage())
                m_pView->AddMessage(std::move(item));
            else
                m_pView->AddItem(std::move(item), -1);
        }
        return;
    }
    if (first != 0)
        return; // a day's line between pages: the view draws its own
    std::vector<std::unique_ptr<CHATITEM>> items;
    // The room's first message heads its day, also when the members' joining came
    // before it on the page.
    bool first1 = false;
    // The loop also stops at the room's line count if count reaches past it.
    for (int i = 0; i < count && i < lines.size(); ++i) {
        if (lines[i].kind == SChatLine::EKind::DateLine)
            continue;
        // Message number 1 counts only when it is not a system line.
        if (lines[i].number == 1 && lines[i].kind != SChatLine::EKind::System)
            first1 = true;
        items.push_back(ToItem(lines[i]));
        items.back()->strPhoto = PhotoOf(lines[i]);
    }
    // The second argument is true when the room reports no older lines left, or when this page
    // holds the room's first message.
    m_pView->InsertPage(std::move(items), m_room.AllOlderLoaded() || first1);
}

// Only other people's messages get a photo. Own lines, other kinds, and senders not found in the
// directory give an empty string.
QString CChatDlg::PhotoOf(const SChatLine& line) const
{
    if (line.own || line.kind != SChatLine::EKind::Message)
        return {};
    const TreeCtrlItem* sender = m_data.m_directory.FindUser(line.senderKey);
    return sender ? m_data.m_talkList.PhotoOf(*sender) : QString();
}

// Passes every message line's unread list to the view again, and marks as read under the own key
// those the room says this user has read. A single repaint follows for all of them.
void CChatDlg::LinesChanged()
{
    for (const SChatLine& line : m_room.Lines()) {
        if (line.kind != SChatLine::EKind::Message)
            continue;
        m_pView->SetUnread(line.numberText, line.unreadBy);
        if (line.readByMe)
            m_pView->MarkRead(line.numberText, m_data.m_session.OwnKey());
    }
    m_pView->viewport()->update();
}

void CChatDlg::KeepLineInView(int line)
{
    // An index out of range is ignored, and so is a line with no item in the view, such as a date
    // line.
    if (line < 0 || line >= m_room.Lines().size())
        return;
    if (const CHATITEM* item = m_pView->FindByNumber(m_room.Lines()[line].numberText))
        m_pView->ScrollToItem(item);
}

void CChatDlg::Alert(bool live)
{
    // The sound plays only when sound is switched on. A non-live alert stops after the sound.
    if (m_data.m_setting.m_bSound)
        CSoundPlayer::Instance().Play(m_data.m_setting.m_strAlarmSound2);
    // The caption asks for attention: about 11 flashes, or until the window is used
    // when the continuous alarm is on.
    if (live)
        QApplication::alert(this, m_data.m_setting.m_bContinueChatAlarm ? 0 : kFlashMs * kFlashes);
}

// ---------------------------------------------------------------- the user

void CChatDlg::SendComposer()
{
    // Text that is only whitespace is not sent. On success the box is cleared; on failure the text
    // stays and a not-sent line appears.
    const QString text = m_pComposer->PlainText();
    if (text.trimmed().isEmpty())
        return;
    if (m_room.SendText(text)) {
        m_pComposer->ClearText();
        return;
    }
    ShowNotSent();
}

void CChatDlg::ChooseFont()
{
    CMainSetting& setting = m_data.m_setting;
    // The dialog starts from the saved font; the size is stored as text, so a value that is not a
    // number starts it at 0.
    CDlgFont dialog(m_data, setting.m_chatFont.face, setting.m_chatFont.size.toInt(),
                    COM_CONTROL::ColorFromRgbText(setting.m_chatFont.color), this);
    // Cancelling changes nothing. Accepting saves the settings and applies the font to the
    // composer at once.
    if (dialog.exec() != QDialog::Accepted)
        return;
    setting.m_chatFont.face = dialog.Face();
    setting.m_chatFont.size = QString::number(dialog.Size());
    setting.m_chatFont.color = COM_CONTROL::RgbText(dialog.Color());
    setting.Save();
    m_pComposer->ApplyChatFont();
}

void CChatDlg::ShowNotSent()
{
    // Nothing is lost: the text stays in the box, and the transcript says why.
    auto item = std::make_unique<CHATITEM>();
    item->kind = CChatTranscript::kSystemLine;
    item->strText = m_data.Text(QStringLiteral("CHAT_NOTSENT"));
    item->time = QDateTime::currentMSecsSinceEpoch();
    m_pView->AddItem(std::move(item), -1, true);
}

void CChatDlg::ButtonClicked(int id)
{
    // Leaving asks for confirmation only when the room has messages.
    if (id == kRoomOut) {
        if (m_room.HasMessages()) {
            CDlgMessageBox ask(m_data, QStringLiteral("ROOMOUT_MESSAGE"), QStringLiteral("MESSENGER"), true,
                               this);
            if (ask.exec() != QDialog::Accepted)
                return;
        }
        m_room.Leave();
        return;
    }
    if (id == kFont) {
        ChooseFont();
        return;
    }
    // The file, capture and remote buttons act only when their helper exists. Any id not handled
    // here, including those whose helper is missing, goes to m_feature if one is set.
    if (id == kFile && m_pFiles) {
        SendFiles(m_chooseFiles ? m_chooseFiles() : QStringList());
        return;
    }
    if (id == kCapture && m_pPictures) {
        ShowCapture();
        return;
    }
    if (id == kRemoteControl && m_pRemote) {
        // An unset connection check counts as connected; when offline, the not-sent line replaces
        // the request.
        if (m_connected && !m_connected()) {
            ShowNotSent();
            return;
        }
        m_pRemote->Ask();
        return;
    }
    if (m_feature)
        m_feature(id, m_room);
}

bool CChatDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The event is still passed on, since the base filter's result is returned.
    if (watched == m_pMembers && event->type() == QEvent::MouseButtonPress)
        ShowMemberList(QCursor::pos());
    return QWidget::eventFilter(watched, event);
}

void CChatDlg::ShowMemberList(const QPoint& at)
{
    // A moment after the click, the members one a line, just above and left of the pointer.
    QTimer::singleShot(m_nMemberPopupDelayMs, this, [this, at] {
        // The previous menu is deleted each time and rebuilt from the current member names, as
        // disabled entries. The position is where the pointer was at the click, not at the end of
        // the delay.
        delete m_pMemberList;
        m_pMemberList = new QMenu(this);
        m_pMemberList->setObjectName(QStringLiteral("memberList"));
        for (const QString& name : m_room.MemberNames())
            m_pMemberList->addAction(name)->setEnabled(false);
        // A room with no member names shows no menu.
        if (m_pMemberList->isEmpty())
            return;
        m_pMemberList->popup(at - QPoint(10, 10));
    });
}

void CChatDlg::closeEvent(QCloseEvent* event)
{
    // Only a close after Destroy goes through. Every other close is refused and handed to the
    // room, whether it comes from the close box or the Esc and Ctrl+W shortcuts. The room is told
    // whether the app is connected, which is false when no check is set.
    if (m_bDestroying) {
        event->accept();
        return;
    }
    // The room decides: hidden while it has history, left when empty, gone offline.
    event->ignore();
    m_room.Close(m_connected && m_connected());
}

// Shrinks the frame to the available area and then shifts it wholly inside; an invalid area leaves
// it unchanged. For example, frame y 300 with height 600 in an area 0..699 high gives y = max(0,
// min(300, 700 - 600)) = 100.
QRect CChatDlg::FitInside(const QRect& frame, const QRect& available)
{
    if (!available.isValid())
        return frame;
    const int width = std::min(frame.width(), available.width());
    const int height = std::min(frame.height(), available.height());
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - width));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - height));
    return {x, y, width, height};
}

void CChatDlg::PlaceOnScreen()
{
    // Picks a screen in order: the one under the window's centre, then the one under the pointer,
    // then the window's own; with none, the window is left where it is.
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = frameGeometry();
    // Centring happens only on the first placement, and only if nothing has moved the window yet.
    if (!m_bPlaced && !testAttribute(Qt::WA_Moved)) {
        // A new window: in the middle of the free area, each further one a step lower
        // and to the right so that none hides another exactly.
        int others = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != this && top->isVisible() && qobject_cast<CChatDlg*>(top))
                ++others;
        // The offset cycles through six steps: no other visible chat window gives the exact
        // centre, and seven others give 30 pixels.
        const int step = 30 * (others % 6);
        frame.moveCenter(available.center() + QPoint(step, step));
    }
    m_bPlaced = true;
    const QRect inside = FitInside(frame, available);
    // Nothing is done when the frame already fits where it stands.
    if (inside == frameGeometry())
        return;
    // The frame (title bar, borders) is known only once the window manager has it.
    const QMargins decoration(
        geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
        frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    // resize() takes the size without the frame, so the decoration is taken off. move() places the
    // frame's top-left corner for a top-level window, so the position needs no such change.
    if (inside.size() != frame.size())
        resize(inside.size().shrunkBy(decoration));
    move(inside.topLeft());
}

void CChatDlg::OpenLink(const QUrl& url)
{
    // An unset handler, or one that returns false, counts as "nothing opened it".
    if (m_openUrl && m_openUrl(url))
        return;
    // Nothing opened it: say so rather than leave the click unanswered.
    auto* box = new CDlgMessageBox(m_data, QStringLiteral("CHAT_LINKFAILED"), QStringLiteral("MESSENGER"),
                                   false, this);
    box->setObjectName(QStringLiteral("linkFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is not modal and deletes itself when closed.
    box->open();
}

void CChatDlg::showEvent(QShowEvent* event)
{
    // Only shows that the program asked for are placed; shows that come from the window system,
    // such as a restore, are not.
    if (!event->spontaneous())
        PlaceOnScreen();
    QWidget::showEvent(event);
    m_room.Shown();
}

void CChatDlg::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Activation changes reach the room only while connected, or when there is no check; gaining
    // activation also puts the focus in the composer.
    if (event->type() == QEvent::ActivationChange && (!m_connected || m_connected())) {
        m_room.Activated(isActiveWindow());
        if (isActiveWindow())
            m_pComposer->setFocus();
    }
}

void CChatDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts a colleague drag or any drag carrying local files; anything else is not accepted.
    if (event->mimeData()->hasFormat(QLatin1String(CDirectoryTreeModel::kColleagueMimeType)) ||
        !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CChatDlg::dropEvent(QDropEvent* event)
{
    // Files from the desktop or a file manager are sent to the room.
    if (const QStringList paths = LocalFiles(event->mimeData()); !paths.isEmpty()) {
        SendFiles(paths);
        event->acceptProposedAction();
        return;
    }
    const QByteArray bytes = event->mimeData()->data(QLatin1String(CDirectoryTreeModel::kColleagueMimeType));
    // One key per line, with empty lines dropped; a drop with no keys is not accepted.
    const QStringList keys = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (keys.isEmpty())
        return;
    m_room.Invite(keys);
    event->acceptProposedAction();
}

// ---------------------------------------------------------------- files

void CChatDlg::Tell(const QString& text)
{
    CDlgMessageBox::Tell(m_data, text, QStringLiteral("MESSENGER"), QStringLiteral("fileProblem"), this);
}

QString CChatDlg::SendFileFolder() const
{
    const QString folder = m_data.m_setting.SendFileFolder();
    // An empty setting falls back to the home folder.
    return folder.isEmpty() ? QDir::homePath() : folder;
}

void CChatDlg::SendFiles(const QStringList& paths)
{
    // Nothing happens without the file helper or without paths.
    if (!m_pFiles || paths.isEmpty())
        return;
    if (m_connected && !m_connected()) {
        ShowNotSent();
        return;
    }
    // The helper returns the paths it turned down, and they are shown together, one per line.
    const QStringList refused = m_pFiles->Offer(m_room.RoomKey(), paths);
    if (!refused.isEmpty())
        Tell(refused.join(QLatin1Char('\n')));
}

// Finds the item by number first and by file key second, the same choice ApplyFileLine made when
// it set the item's number.
void CChatDlg::FileLineChanged(int line)
{
    const QList<SChatLine>& lines = m_room.Lines();
    if (line < 0 || line >= lines.size())
        return;
    const SChatLine& fileLine = lines[line];
    CHATITEM* item = m_pView->FindFile(fileLine.numberText);
    if (!item)
        item = m_pView->FindFile(fileLine.fileKey);
    if (!item)
        return;
    ApplyFileLine(fileLine, *item);
    m_pView->viewport()->update();
}

void CChatDlg::FileLinkClicked(int id, const CHATITEM* item)
{
    if (!item || !item->IsFile() || !m_pFiles)
        return;
    const QString number = item->strNumber;
    const QString roomKey = m_room.RoomKey();
    // The item's number finds the room's file line, and an item the room no longer has does
    // nothing. Only receiving reports an error here.
    const SChatLine* line = m_room.FileLine(number);
    if (!line)
        return;
    QString error;
    switch (id) {
    case CChatPainter::kLinkCancelSend:
        m_pFiles->Cancel(roomKey, number);
        return;
    case CChatPainter::kLinkAccept:
        if (!m_pFiles->Receive(roomKey, number, QString(), &error))
            Tell(error);
        return;
    case CChatPainter::kLinkSaveAs: {
        // Proposes the file name as made by SafeLocalName; an empty path, as from a cancelled
        // dialog, does nothing.
        const QString path =
            m_chooseSavePath ? m_chooseSavePath(CReceivedFiles::SafeLocalName(line->fileName)) : QString();
        if (path.isEmpty())
            return;
        if (!m_pFiles->Receive(roomKey, number, path, &error))
            Tell(error);
        return;
    }
    case CChatPainter::kLinkRefuse:
        m_pFiles->Refuse(roomKey, number);
        return;
    case CChatPainter::kLinkOpenFolder:
        // The folder opens in the desktop's file manager.
        if (!line->filePath.isEmpty())
            m_openUrl(QUrl::fromLocalFile(QFileInfo(line->filePath).absolutePath()));
        return;
    case CChatPainter::kLinkOpenFile:
        // A received file is opened by the desktop's handler for its type, never run.
        if (!line->filePath.isEmpty() && QFileInfo(line->filePath).isFile())
            m_openUrl(QUrl::fromLocalFile(line->filePath));
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- the shared picture

CDlgCaptureView* CChatDlg::ExistingCaptureWindow() const
{
    // Null until CaptureWindow makes one; this never creates the window.
    return m_pCapture;
}

CDlgCaptureView* CChatDlg::CaptureWindow()
{
    if (m_pCapture)
        return m_pCapture;
    // A window of its own that goes with this one.
    m_pCapture = new CDlgCaptureView(m_data, this);
    // The grabber and folders are set once, when the window is made.
    m_pCapture->SetGrabber(IScreenGrabber::ForThisDesktop());
    m_pCapture->SetSaveFolder(SendFileFolder());
    if (m_pPictures)
        m_pCapture->SetCaptureFolder(m_pPictures->CaptureFolder());
    // Grabbed pictures go out as JPEG. Strokes and clears are sent to the room only while the
    // picture helper exists.
    connect(m_pCapture, &CDlgCaptureView::pictureGrabbed, this, &CChatDlg::SendPicture);
    connect(m_pCapture, &CDlgCaptureView::strokeDrawn, this,
            [this](const QList<QPoint>& points, quint32 pen1, quint16 pen2) {
                if (m_pPictures)
                    m_pPictures->SendStroke(m_room.RoomKey(), pen1, pen2, points);
            });
    connect(m_pCapture, &CDlgCaptureView::clearClicked, this, [this] {
        if (m_pPictures)
            m_pPictures->SendClear(m_room.RoomKey());
    });
    connect(m_pCapture, &CDlgCaptureView::sendAsFile, this,
            [this](const QString& path) { SendFiles({path}); });
    return m_pCapture;
}

void CChatDlg::ShowCapture()
{
    // When Locked() is true, the capture window is not shown.
    if (Locked())
        return;
    CDlgCaptureView* capture = CaptureWindow();
    if (m_pPictures) {
        const QString path = m_pPictures->PicturePath(m_room.RoomKey());
        // Loads the room's stored picture only if its file exists.
        if (QFileInfo::exists(path))
            capture->ShowPicture(path);
    }
    const bool placed = capture->isVisible();
    capture->show();
    // The window is placed beside the chat only when it was not already visible, so an open one
    // keeps its place.
    if (!placed)
        capture->PlaceBeside(this);
    capture->raise();
    capture->activateWindow();
}

void CChatDlg::SendPicture(const QImage& picture)
{
    // JPEG, as every member's window reads it.
    constexpr int kQuality = 85;
    // Encodes into memory; if the helper is missing, the encoding fails or the sending fails, one
    // message reports it.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!m_pPictures || !picture.save(&buffer, "JPEG", kQuality) ||
        !m_pPictures->SendJpeg(m_room.RoomKey(), jpeg))
        Tell(m_data.Text(QStringLiteral("CAPTURE_NOTSENT")));
}

void CChatDlg::PictureStarted(const QString& senderName)
{
    // A request line with its accept link, and the attention call, are added only when no capture
    // window is showing.
    if (m_pCapture && m_pCapture->isVisible())
        return;
    auto item = std::make_unique<CHATITEM>();
    item->kind = CChatTranscript::kRequestAccept;
    item->strText = senderName + m_data.Text(QStringLiteral("CAPTURE_YESNO"));
    item->time = QDateTime::currentMSecsSinceEpoch();
    m_pView->AddItem(std::move(item), -1, true);
    AskForAttention();
}

void CChatDlg::AskForAttention()
{
    // The caption always flashes. Restoring and raising happen only when Locked() is false.
    QApplication::alert(this, kFlashMs * kFlashes);
    if (!Locked()) {
        if (isMinimized() || !isVisible())
            showNormal();
        raise();
    }
}

void CChatDlg::PictureArrived()
{
    // The capture window shows the room's picture file, which holds the new picture.
    ShowCapture();
}

void CChatDlg::StrokeArrived(const QList<QPoint>& points, quint32 pen1, quint16 pen2)
{
    // A stroke makes the capture window if needed, while clearing only touches one that exists.
    CaptureWindow()->AddStroke(points, pen1, pen2);
}

void CChatDlg::StrokesCleared()
{
    if (m_pCapture)
        m_pCapture->ClearStrokes();
}

// ---------------------------------------------------------------- remote support

namespace {

QString RemoteRequestNumber(int requestId)
{
    // For example, id 7 gives "remote-7"; RemoteLinkClicked strips the 7-character prefix to get
    // the id back.
    return QStringLiteral("remote-%1").arg(requestId);
}

} // namespace

CHATITEM* CChatDlg::RemoteRequestItem(int requestId) const
{
    const QString number = RemoteRequestNumber(requestId);
    // Searches from the newest item back, so the most recent match wins.
    for (int i = m_pView->ItemCount() - 1; i >= 0; --i) {
        CHATITEM* item = m_pView->ItemAt(i);
        if (item->kind == CChatTranscript::kRequestTwo && item->strNumber == number)
            return item;
    }
    return nullptr;
}

void CChatDlg::RemoteLinkClicked(int id, const CHATITEM* item)
{
    // Items already answered, and links other than yes and no, are ignored.
    if (!m_pRemote || !item || item->answered ||
        (id != CChatPainter::kLinkRequestYes && id != CChatPainter::kLinkRequestNo))
        return;
    const QString number = item->strNumber;
    if (!number.startsWith(QLatin1String("remote-")))
        return;
    // Text after the prefix that is not a number gives id 0.
    m_pRemote->Answer(number.mid(7).toInt(), id == CChatPainter::kLinkRequestYes);
}

void CChatDlg::AddRemoteRequest(int id, const QString& text)
{
    auto item = std::make_unique<CHATITEM>();
    item->kind = CChatTranscript::kRequestTwo;
    item->strText = text;
    item->strNumber = RemoteRequestNumber(id);
    item->time = QDateTime::currentMSecsSinceEpoch();
    m_pView->AddItem(std::move(item), -1, true);
    AskForAttention();
}

void CChatDlg::RemoteRequestAnswered(int id)
{
    if (CHATITEM* item = RemoteRequestItem(id)) {
        // The answered mark stops RemoteLinkClicked from taking its links again; the repaint shows
        // the change.
        item->answered = 1;
        m_pView->viewport()->update();
    }
}

void CChatDlg::AddRemoteLine(const QString& text, qint64 timeMs)
{
    auto item = std::make_unique<CHATITEM>();
    item->kind = CChatTranscript::kSystemLine;
    item->strText = text;
    item->time = timeMs;
    m_pView->AddItem(std::move(item), -1, true);
}

void CChatDlg::ShowRemotePanel(bool shown)
{
    // Hiding never creates the panel.
    if (!shown) {
        if (m_pRemotePanel)
            m_pRemotePanel->hide();
        return;
    }
    if (!m_pRemotePanel) {
        m_pRemotePanel = new CDlgRemote(m_data, this);
        // The panel's end button asks the remote helper to end; without a helper it only hides the
        // panel.
        connect(m_pRemotePanel, &CDlgRemote::endRequested, this, [this] {
            if (m_pRemote)
                m_pRemote->End();
            else if (m_pRemotePanel)
                m_pRemotePanel->hide();
        });
    }
    m_pRemotePanel->show();
    m_pRemotePanel->raise();
}

void CChatDlg::TellRemote(const QString& text)
{
    CDlgMessageBox::Tell(m_data, text, QStringLiteral("MAINMENU_REMOTE"), QStringLiteral("remoteProblem"),
                         this);
}

quint32 CChatDlg::RemoteWindowId() const
{
    // winId() is not const and gives the window a native handle if it has none, hence the cast.
    return quint32(const_cast<CChatDlg*>(this)->winId());
}

} // namespace DLG_UI
