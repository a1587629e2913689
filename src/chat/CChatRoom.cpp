#include "CChatRoom.h"

#include "CChatTranscript.h"
#include "CLocalDay.h"
#include "CRoomWindowRegistry.h"

#include "directory/CDirectory.h"
#include "protocol/CXmlWork.h"
#include "protocol/ProtocolNumbers.h"
#include "resources/CLangTable.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool IsMessageLike(const SChatLine& line)
{
    return line.kind == SChatLine::EKind::Message || line.kind == SChatLine::EKind::FileSend ||
           line.kind == SChatLine::EKind::FileRev;
}

} // namespace

CChatRoom::CChatRoom(const SChatRoomContext& context, COM_TXT::CXmlWork& work, Sender send,
                     const QString& roomKey, int liveGuest, bool fromList)
    : m_context(context), m_work(work), m_send(std::move(send)), m_strRoomKey(roomKey),
      m_nLiveGuest(liveGuest), m_bFromList(fromList)
{
    m_readTimer.setInterval(kReadCheckMs);
    QObject::connect(&m_readTimer, &QTimer::timeout, [this] {
        m_bReady = true;
        CheckReads();
    });
    m_readTimer.start();
}

CChatRoom::~CChatRoom()
{
    // Remote support ends (its programs with it) while the room is still whole.
    m_pRemote.reset();
    m_context.windows.Unregister(this);
    if (IChatRoomView* view = std::exchange(m_pView, nullptr))
        view->Destroy();
}

// ---------------------------------------------------------------- helpers

QString CChatRoom::Text(const char* key) const
{
    return m_context.lang.Text(QString::fromLatin1(key));
}

void CChatRoom::SendIfConnected(const QString& request)
{
    if (m_send)
        m_send(request);
}

void CChatRoom::AskRoom()
{
    if (m_strRoomKey.isEmpty())
        return;
    SendIfConnected(m_work.MakeRoomOne(m_strRoomKey));
    m_bRoomAsked = true;
}

void CChatRoom::FirstFromNewest(qint64 newest)
{
    m_nFirst = CRoomWindowRegistry::FirstMessageToLoad(newest);
}

bool CChatRoom::HasMessages() const
{
    return std::any_of(m_lines.cbegin(), m_lines.cend(), IsMessageLike);
}

int CChatRoom::OldestMessageIndex() const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (IsMessageLike(m_lines[i]))
            return i;
    return -1;
}

int CChatRoom::NewestMessageIndex() const
{
    for (int i = int(m_lines.size()) - 1; i >= 0; --i)
        if (IsMessageLike(m_lines[i]))
            return i;
    return -1;
}

qint64 CChatRoom::NewestMessageTime() const
{
    const int i = NewestMessageIndex();
    return i < 0 ? 0 : m_lines[i].time;
}

QStringList CChatRoom::MemberKeys() const
{
    QStringList keys;
    for (const SMember& m : m_members)
        keys << m.key;
    return keys;
}

bool CChatRoom::IsOneToOne() const
{
    return m_nLiveGuest == 0 && m_members.size() == 1 && !m_members.front().guest;
}

QString CChatRoom::SenderName(const QString& key) const
{
    if (const TreeCtrlItem* sender = m_context.directory.FindUser(key))
        return sender->NAME;
    // A visitor is no colleague: his name is the one he came with.
    for (const SMember& m : m_members)
        if (m.key == key)
            return m.name;
    const auto guest = m_context.talkList.Guests().constFind(key);
    return guest != m_context.talkList.Guests().cend() ? guest->name : QString();
}

QStringList CChatRoom::MemberNames() const
{
    QStringList names;
    for (const SMember& m : m_members)
        names << m.name;
    return names;
}

QString CChatRoom::Alias() const
{
    const CListTalkBox::ITEM* entry = Entry();
    if (!entry)
        entry = m_context.talkList.Find(m_strRoomKey);
    return entry ? entry->ALIAS.trimmed() : QString();
}

QString CChatRoom::DisplayName() const
{
    const QString alias = Alias();
    return alias.isEmpty() ? MemberNames().join(QStringLiteral(", ")) : alias;
}

QString CChatRoom::Title() const
{
    // People post in the wrong room when two windows read the same: the later ones of
    // a kind carry a number.
    const QString name = DisplayName();
    int same = 0;
    for (const IRoomWindow* window : m_context.windows.Windows()) {
        if (window == this || name.isEmpty())
            break;
        const auto* room = dynamic_cast<const CChatRoom*>(window);
        if (room && !room->m_bClosed && room->DisplayName() == name)
            ++same;
    }
    const QString number = same > 0 ? QStringLiteral(" (%1)").arg(same + 1) : QString();
    return name + number + Text("CHAT_TITLE");
}

void CChatRoom::UpdateTitle()
{
    if (!m_pView)
        return;
    const QString title = Title();
    const QString shown = title + QLatin1Char('\n') + Alias() + QLatin1Char('\n') + MemberNames().join(u'\n');
    if (shown == m_strShownTitle)
        return;
    m_strShownTitle = shown;
    m_pView->SetTitle(title);
}

void CChatRoom::RefreshTitles()
{
    bool listed = false;
    // A copy: a view may close while it is retitled.
    const std::vector<IRoomWindow*> windows = m_context.windows.Windows();
    for (IRoomWindow* window : windows) {
        listed = listed || window == this;
        if (auto* room = dynamic_cast<CChatRoom*>(window))
            room->UpdateTitle();
    }
    if (!listed)
        UpdateTitle();
}

// ---------------------------------------------------------------- the window

void CChatRoom::Present(EShow show)
{
    if (m_pView)
        m_pView->Present(show);
    if (show != EShow::Hidden)
        Shown();
}

void CChatRoom::Shown()
{
    if (!m_bRoomAsked)
        AskRoom();
    if (!m_bLoaded && !m_bLoading && !m_bAllOlder && !m_strRoomKey.isEmpty())
        RequestOlder(QString());
}

void CChatRoom::Activated(bool active)
{
    if (active && !m_bRoomAsked && m_members.isEmpty())
        AskRoom();
    if (m_strRoomKey.isEmpty() || (!active && !m_bReady))
        return;
    SendIfConnected(m_work.MakeActivedRoom(active, m_strRoomKey));
}

void CChatRoom::CloseRoom()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    m_readTimer.stop();
    IRoomWindow::Unlink(Entry(), this);
    m_context.windows.Unregister(this);
    if (IChatRoomView* view = std::exchange(m_pView, nullptr))
        view->Destroy();
    // A room that lost its number to this one shows it no more.
    const std::vector<IRoomWindow*> windows = m_context.windows.Windows();
    for (IRoomWindow* window : windows)
        if (auto* room = dynamic_cast<CChatRoom*>(window))
            room->UpdateTitle();
    if (m_onClosed)
        m_onClosed(this);
}

void CChatRoom::Close(bool connected)
{
    if (!connected) {
        CloseRoom();
        return;
    }
    SendIfConnected(m_work.MakeTyping(m_strRoomKey, false));
    if (!HasMessages()) {
        Leave();
        return;
    }
    if (m_pView)
        m_pView->Present(EShow::Hidden); // reopened as it was
}

void CChatRoom::Leave()
{
    if (!m_strRoomKey.isEmpty())
        SendIfConnected(m_work.MakeRoomOut(m_strRoomKey, m_context.ownKey));
}

// ---------------------------------------------------------------- entering and members

void CChatRoom::Created(const QString& roomKey, const QString& type)
{
    if (m_strRoomKey.isEmpty())
        m_strRoomKey = roomKey;
    if (CListTalkBox::ITEM* entry = Entry())
        entry->TYPE = type;
    AskRoom();
}

void CChatRoom::SetMembers(const QList<COM_TXT::SRoomMember>& members, bool notices)
{
    const QString own = m_context.ownKey;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool changed = false;
    for (const COM_TXT::SRoomMember& member : members) {
        const QString& key = member.WHO;
        const QString& type = member.USERTYPE;
        const bool guest = member.IsVisitor();
        if (key.isEmpty() || key == own)
            continue;
        if (std::any_of(m_members.cbegin(), m_members.cend(), [&](const SMember& m) { return m.key == key; }))
            continue;
        QString name = member.NAME;
        if (guest) {
            m_context.talkList.RegisterGuest(key, name, type);
            if (CListTalkBox::ITEM* entry = Entry()) {
                // The talk list shows the room as a visitor's room from now on.
                entry->liveGuest = 1;
                entry->USERKEY = key;
                entry->NAME = entry->strVisitorName = name;
                (type == u"LIVE" ? entry->LIVECHAT : entry->GUESTCHAT) = QStringLiteral("1");
            }
        } else if (name.isEmpty()) {
            if (const TreeCtrlItem* user = m_context.directory.FindUser(key))
                name = user->NAME;
        }
        m_members.append({key, name, guest});
        changed = true;
        if (notices) {
            SChatLine line;
            line.kind = SChatLine::EKind::System;
            line.text = name + Text("CHAT_ROOMIN");
            line.time = now;
            InsertLine(line, -1);
        }
    }
    if (!changed)
        return;
    if (CListTalkBox::ITEM* entry = Entry()) {
        m_context.talkList.FillMembers(*entry, MemberKeys());
        m_context.talkList.Changed(entry);
    }
    RefreshTitles();
}

void CChatRoom::MemberLeft(const QString& userKey, const QString& notice, qint64 stampMs)
{
    m_members.erase(std::remove_if(m_members.begin(), m_members.end(),
                                   [&](const SMember& m) { return m.key == userKey; }),
                    m_members.end());
    SChatLine line;
    line.kind = SChatLine::EKind::System;
    line.text = notice;
    line.time = stampMs;
    InsertLine(line, -1);
    if (CListTalkBox::ITEM* entry = Entry()) {
        m_context.talkList.FillMembers(*entry, MemberKeys());
        m_context.talkList.Changed(entry);
    }
    RefreshTitles();
}

void CChatRoom::Invite(const QStringList& keys)
{
    QStringList fresh;
    const QString own = m_context.ownKey;
    const QStringList members = MemberKeys();
    for (const QString& key : keys)
        if (key != own && !members.contains(key) && !fresh.contains(key))
            fresh << key;
    if (fresh.isEmpty())
        return;
    if (members.size() > 1) {
        SendIfConnected(m_work.MakeRoomInvite(m_strRoomKey, fresh));
        return;
    }
    // A one-to-one room stays as it is: the new people make a new group room.
    const QStringList everyone = members + fresh;
    SendIfConnected(m_work.MakeRoomCreate(QString(), everyone.join(QLatin1Char('|')), int(everyone.size())));
}

// ---------------------------------------------------------------- messages

int CChatRoom::InsertLine(SChatLine line, int position)
{
    const int at = position < 0 || position > m_lines.size() ? int(m_lines.size()) : position;
    int added = 0;
    if (IsMessageLike(line)) {
        // The message before it decides whether a new day starts here.
        const SChatLine* before = nullptr;
        for (int i = at - 1; i >= 0 && !before; --i)
            if (IsMessageLike(m_lines[i]))
                before = &m_lines[i];
        const bool newDay = before ? !CLocalDay::Same(before->time, line.time) : line.number == 1;
        const bool dateAlready = at > 0 && m_lines[at - 1].kind == SChatLine::EKind::DateLine;
        if ((newDay || line.number == 1) && !dateAlready) {
            SChatLine date;
            date.kind = SChatLine::EKind::DateLine;
            date.time = line.time;
            m_lines.insert(at, date);
            ++added;
        }
    }
    m_lines.insert(at + added, std::move(line));
    ++added;
    if (m_pView && !m_bBatch)
        m_pView->LinesInserted(at, added);
    return added;
}

void CChatRoom::UpdateEntry(const SChatLine& line, bool live, bool markUnread)
{
    CListTalkBox::ITEM* entry = Entry();
    if (!entry)
        entry = m_context.talkList.Find(m_strRoomKey);
    if (!entry)
        return;
    CListTalkBox& list = m_context.talkList;
    if (!m_members.isEmpty())
        list.FillMembers(*entry, MemberKeys());
    entry->MSG = line.text;
    if (line.number > 0)
        entry->LAST_MESSAGE_NUMBER = line.numberText;
    entry->strTimeText = CListTalkBox::TimeText(line.time);
    entry->SetLastTime(QString::number(line.time));
    list.Changed(entry);
    if (markUnread)
        list.AddUnread(entry);
    if (live)
        list.BringToFront(entry);
}

void CChatRoom::AddMessage(const COM_TXT::SChatMessage& message, bool live)
{
    if (m_members.isEmpty())
        AskRoom();
    SChatLine line;
    line.kind = SChatLine::EKind::Message;
    line.text = message.text;
    line.senderKey = message.USERKEY;
    line.numberText = message.NUMBER;
    line.number = ProtocolNumber64(message.NUMBER);
    line.time = ProtocolNumber64(message.TIME);
    if (line.time <= 0)
        line.time = QDateTime::currentMSecsSinceEpoch();
    line.timeText = CChatTranscript::TimeText(line.time);
    const SChatFont font = SChatFont::Parse(message.FONT);
    if (!font.face.isEmpty())
        line.fontFace = font.face;
    if (font.size > 0)
        line.fontSize = font.size;
    line.colour = font.colour;
    line.fontSize = CChatTranscript::ClampFontSize(line.fontSize);
    const QString own = m_context.ownKey;
    line.own = !own.isEmpty() && message.USERKEY == own;
    line.senderName = SenderName(message.USERKEY);
    // READ lists the members who are still to read it.
    static const QRegularExpression separators(QStringLiteral("[|,]"));
    line.readByMe = true;
    for (const QString& key : message.READ.split(separators, Qt::SkipEmptyParts)) {
        if (key == own)
            line.readByMe = line.own;
        else if (key != message.USERKEY && !line.unreadBy.contains(key))
            line.unreadBy << key;
    }

    if (!m_bLoaded) {
        // The first page of history brings it; the talk list shows it now.
        UpdateEntry(line, true, !line.own);
        if (line.number > m_nNewest) {
            m_nNewest = line.number;
            FirstFromNewest(m_nNewest);
        }
        return;
    }
    if (live && line.number > 0) {
        const int newestAt = NewestMessageIndex();
        if (newestAt >= 0 && m_lines[newestAt].number >= line.number)
            return; // shown already
        const int oldestAt = OldestMessageIndex();
        if (oldestAt >= 0 && line.number < m_lines[oldestAt].number)
            m_nFirst = line.number;
    }
    const bool newest = line.number >= m_nNewest;
    if (!line.own && m_pView)
        m_pView->Alert(live);
    InsertLine(line, -1);
    m_nNewest = qMax(m_nNewest, line.number);
    if (newest)
        UpdateEntry(line, live, !line.own && m_pView && m_pView->IsMinimized());
}

void CChatRoom::ReceiveHistory(const SHistoryPage& page)
{
    m_bLoading = false;
    m_bLoaded = true;
    if (m_pView)
        m_pView->SetLoading(false);
    if (page.noMoreData) {
        if (!page.ascending)
            m_bAllOlder = true;
    }
    const QString own = m_context.ownKey;
    int position = page.ascending ? -1 : 0;
    int added = 0;
    const int sizeBefore = int(m_lines.size());
    m_bBatch = true; // the window hears of the page as one block
    for (const SHistoryRow& row : page.rows) {
        SChatLine line;
        line.time = row.timeValue;
        line.number = row.numberValue;
        line.numberText = row.number;
        line.senderKey = row.userKey;
        switch (row.kind) {
        case SHistoryRow::EKind::RoomIn:
        case SHistoryRow::EKind::RoomOut:
            line.kind = SChatLine::EKind::System;
            line.text = row.text;
            break;
        case SHistoryRow::EKind::FileSend:
        case SHistoryRow::EKind::FileRev:
            line.kind = row.kind == SHistoryRow::EKind::FileSend ? SChatLine::EKind::FileSend
                                                                 : SChatLine::EKind::FileRev;
            line.fileName = row.fileName;
            line.fileSize = row.fileSize;
            line.fileKey = row.fileKey;
            line.fileIp = row.ip;
            line.filePort = row.port;
            line.own = row.kind == SHistoryRow::EKind::FileSend;
            line.timeText = CChatTranscript::TimeText(line.time);
            break;
        case SHistoryRow::EKind::Talk:
            line.kind = SChatLine::EKind::Message;
            line.text = row.text;
            line.timeText = CChatTranscript::TimeText(line.time);
            if (!row.fontFace.isEmpty())
                line.fontFace = row.fontFace;
            if (row.fontSize > 0)
                line.fontSize = row.fontSize;
            line.fontSize = CChatTranscript::ClampFontSize(line.fontSize);
            line.colour = row.fontColour;
            line.unreadBy = row.unreadBy;
            line.readByMe = !row.unreadByMe;
            line.own = !own.isEmpty() && row.userKey == own;
            line.senderName = SenderName(row.userKey);
            break;
        }
        if (page.ascending && line.number > 0 && line.number <= m_nNewest && IsMessageLike(line))
            continue; // a catch-up page overlapping what is shown
        const int n = InsertLine(line, position);
        if (!page.ascending)
            position += n;
        added += n;
        if (IsMessageLike(line))
            m_nNewest = qMax(m_nNewest, line.number);
    }
    if (!page.ascending) {
        // The page ends where the earlier top begins: a new day there gets its line.
        if (position > 0 && position < m_lines.size() && IsMessageLike(m_lines[position])) {
            const int lastAbove = [&] {
                for (int i = position - 1; i >= 0; --i)
                    if (IsMessageLike(m_lines[i]))
                        return i;
                return -1;
            }();
            if (lastAbove >= 0 && !CLocalDay::Same(m_lines[lastAbove].time, m_lines[position].time)) {
                SChatLine date;
                date.kind = SChatLine::EKind::DateLine;
                date.time = m_lines[position].time;
                m_lines.insert(position, date);
                ++added;
                ++position;
            }
        }
        if (m_bAllOlder && !m_lines.isEmpty() && m_lines.first().kind != SChatLine::EKind::DateLine &&
            OldestMessageIndex() >= 0) {
            SChatLine date;
            date.kind = SChatLine::EKind::DateLine;
            date.time = m_lines[OldestMessageIndex()].time;
            m_lines.prepend(date);
            ++added;
            ++position;
        }
        m_bBatch = false;
        if (m_pView && added > 0) {
            m_pView->LinesInserted(0, added);
            if (position < m_lines.size())
                m_pView->KeepLineInView(position);
        }
        RunDeliveries();
    } else {
        m_bBatch = false;
        if (m_pView && added > 0)
            m_pView->LinesInserted(sizeBefore, added);
    }
    if (page.ascending && NewestMessageIndex() >= 0)
        UpdateEntry(m_lines[NewestMessageIndex()], false, false);
}

void CChatRoom::RequestOlder(const QString& time)
{
    QString lastTime = time;
    if (lastTime.isEmpty()) {
        const int oldest = OldestMessageIndex();
        lastTime = oldest >= 0 ? QString::number(m_lines[oldest].time) : QStringLiteral("0");
    }
    m_bLoading = true;
    if (m_pView)
        m_pView->SetLoading(true);
    SendIfConnected(m_work.MakeGetTalk(m_strRoomKey, m_nFirst, lastTime, kPageSize, QStringLiteral("DESC")));
}

void CChatRoom::ScrolledToTop()
{
    if (m_bLoading || m_bAllOlder || m_strRoomKey.isEmpty())
        return;
    m_nFirst = m_nFirst <= kPageSize ? 0 : m_nFirst - kPageSize;
    RequestOlder(QString());
}

void CChatRoom::FetchMissing(int messageCount)
{
    if (m_strRoomKey.isEmpty() || messageCount <= 0)
        return;
    m_bLoading = true;
    if (m_pView)
        m_pView->SetLoading(true);
    SendIfConnected(m_work.MakeGetTalk(m_strRoomKey, m_nFirst, QString::number(NewestMessageTime()),
                                       messageCount, QStringLiteral("ASC")));
}

void CChatRoom::DeliverWhenLoaded(std::function<void()> delivery)
{
    if (m_bLoaded) {
        delivery();
        return;
    }
    m_deliveries.append(std::move(delivery));
    if (!m_bLoading && !m_bAllOlder && !m_strRoomKey.isEmpty())
        RequestOlder(QString());
}

void CChatRoom::SetRemote(std::unique_ptr<IRoomRemote> remote)
{
    m_pRemote = std::move(remote);
}

void CChatRoom::RemoteRequest(const SRemoteSupport& request)
{
    DeliverWhenLoaded([this, request] {
        if (m_pRemote)
            m_pRemote->Request(request);
    });
}

void CChatRoom::RemoteResult(const SRemoteSupport& result)
{
    if (m_pRemote)
        m_pRemote->Result(result);
}

void CChatRoom::RemoteStart(const SRemoteSupport& start)
{
    if (m_pRemote)
        m_pRemote->Start(start);
}

int CChatRoom::AddFileLine(SChatLine line)
{
    for (int i = 0; i < m_lines.size(); ++i) {
        SChatLine& known = m_lines[i];
        if (known.kind != line.kind || known.numberText != line.numberText || line.numberText.isEmpty())
            continue;
        // History showed it already: the live record has the current key and address.
        known.fileName = line.fileName;
        known.fileSize = line.fileSize;
        known.fileKey = line.fileKey;
        known.fileIp = line.fileIp;
        known.filePort = line.filePort;
        if (!line.filePath.isEmpty())
            known.filePath = line.filePath;
        if (m_pView)
            m_pView->FileLineChanged(i);
        return i;
    }
    if (line.time <= 0)
        line.time = QDateTime::currentMSecsSinceEpoch();
    line.timeText = CChatTranscript::TimeText(line.time);
    if (line.text.isEmpty())
        line.text = line.fileName; // what the talk list shows as the last message
    if (line.number > m_nNewest)
        m_nNewest = line.number;
    InsertLine(line, -1);
    const int index = int(m_lines.size()) - 1;
    UpdateEntry(m_lines[index], true, !line.own && (!m_pView || m_pView->IsMinimized()));
    return index;
}

int CChatRoom::FileLineIndex(const QString& number) const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if ((m_lines[i].kind == SChatLine::EKind::FileSend || m_lines[i].kind == SChatLine::EKind::FileRev) &&
            m_lines[i].numberText == number)
            return i;
    return -1;
}

SChatLine* CChatRoom::FileLine(const QString& number)
{
    const int index = FileLineIndex(number);
    return index < 0 ? nullptr : &m_lines[index];
}

void CChatRoom::FileLineChanged(const QString& number)
{
    if (const int index = FileLineIndex(number); index >= 0 && m_pView)
        m_pView->FileLineChanged(index);
    if (CListTalkBox::ITEM* entry = Entry())
        m_context.talkList.Changed(entry);
}

bool CChatRoom::FileTransferActive() const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [](const SChatLine& line) {
        return line.fileState == SChatLine::EFileState::Transferring;
    });
}

void CChatRoom::RunDeliveries()
{
    const QList<std::function<void()>> deliveries = std::exchange(m_deliveries, {});
    for (const auto& delivery : deliveries)
        delivery();
}

// ---------------------------------------------------------------- sending and typing

bool CChatRoom::SendText(const QString& composerText)
{
    const QString text = composerText.trimmed();
    if (text.isEmpty() || m_strRoomKey.isEmpty())
        return false;
    const bool sent = m_send && m_send(m_work.MakeMsg(m_strRoomKey, text)) > 0;
    if (!sent)
        return false; // the composer keeps the text
    SendIfConnected(m_work.MakeTyping(m_strRoomKey, false));
    m_bTypingSent = false;
    m_bJustSent = true;
    return true;
}

void CChatRoom::KeyReleased(const QString& composerText)
{
    if (m_strRoomKey.isEmpty())
        return;
    const bool empty = composerText.isEmpty();
    if (!m_bTypingSent && !empty) {
        SendIfConnected(m_work.MakeTyping(m_strRoomKey, true));
        m_bTypingSent = true;
    } else if (m_bTypingSent && empty && !m_bJustSent) {
        SendIfConnected(m_work.MakeTyping(m_strRoomKey, false));
        m_bTypingSent = false;
    }
    if (m_bJustSent) {
        m_bJustSent = false;
        m_bTypingSent = false;
    }
}

void CChatRoom::ShowTyping(const QString& userKey, const QString& status, const QString& userName)
{
    Q_UNUSED(userKey);
    if (m_pView)
        m_pView->SetTypingLine(status == u"1" ? userName + Text("INPUTMESSAGE") : QString());
}

// ---------------------------------------------------------------- read marks

void CChatRoom::LinesDrawn(const QList<int>& lines)
{
    for (int line : lines)
        if (line >= 0 && line < m_lines.size() && IsMessageLike(m_lines[line]))
            m_pendingReads.insert(line);
}

void CChatRoom::MessagesDrawn(const QStringList& numbers)
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (IsMessageLike(m_lines[i]) && numbers.contains(m_lines[i].numberText))
            m_pendingReads.insert(i);
}

void CChatRoom::CheckReads()
{
    CListTalkBox::ITEM* entry = Entry();
    const bool minimized = m_pView && m_pView->IsMinimized();
    bool marked = false;
    if (entry && entry->read != 0) {
        for (int line : std::as_const(m_pendingReads))
            if (line < m_lines.size() && !m_lines[line].readByMe) {
                m_lines[line].readByMe = true;
                marked = true;
            }
        if (marked)
            SendIfConnected(m_work.MakeAllRead(m_strRoomKey));
    } else if (entry && !minimized && !m_pendingReads.isEmpty()) {
        SendIfConnected(m_work.MakeAllRead(m_strRoomKey));
        for (int line : std::as_const(m_pendingReads))
            if (line < m_lines.size())
                m_lines[line].readByMe = true;
        m_context.talkList.SetRead(entry, 1);
        marked = true;
    }
    m_pendingReads.clear();
    if (marked && m_pView)
        m_pView->LinesChanged();
}

void CChatRoom::MessageRead(const QString& userKey, const QString& messageNumber)
{
    const qint64 number = ProtocolNumber64(messageNumber);
    const bool me = userKey == m_context.ownKey;
    for (SChatLine& line : m_lines) {
        if (line.kind != SChatLine::EKind::Message || line.number != number)
            continue;
        line.unreadBy.removeAll(userKey);
        if (me)
            line.readByMe = true;
    }
    if (CListTalkBox::ITEM* entry = Entry(); entry && m_pView && m_pView->IsMinimized())
        m_context.talkList.SetRead(entry, me ? 1 : 0);
    if (m_pView)
        m_pView->LinesChanged();
}

void CChatRoom::AllRead(const QString& userKey, qint64 timestamp)
{
    for (SChatLine& line : m_lines)
        if (line.kind == SChatLine::EKind::Message && line.time < timestamp)
            line.unreadBy.removeAll(userKey);
    if (m_pView)
        m_pView->LinesChanged();
}
