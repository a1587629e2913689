/*
 * Sends and receives the files offered in chat rooms. An outgoing file is offered to the server by
 * Offer and waits in m_waiting until Accepted matches the server's answer and starts the upload.
 * An incoming offer becomes a room line in Offered, and Receive turns that line into a download.
 * Each transfer is kept in m_transfers under room key and message number, and its signals run
 * Update, which copies its state into the room's line. Resume answers arrive in Want, and files
 * for people without a room wait in m_forPeople until RoomReady.
 */
#include "CRoomFiles.h"

#include "CMainData.h"
#include "CReceivedFiles.h"
#include "protocol/CXmlWork.h"
#include "protocol/ProtocolNumbers.h"
#include "resources/DiagLog.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// Offers of the user not answered yet: a few rooms' worth of files at once.
constexpr int kMaxWaitingOffers = 100;

SChatLine::EFileState LineState(CFileTrancProgress::EState state)
{
    using E = CFileTrancProgress::EState;
    // Cancelled and failed transfers both show as stopped. Every state still under way shows as
    // transferring.
    switch (state) {
    case E::Done:
        return SChatLine::EFileState::Done;
    case E::Cancelled:
    case E::Failed:
        return SChatLine::EFileState::Stopped;
    case E::Expired:
        return SChatLine::EFileState::Expired;
    case E::Idle:
    case E::Connecting:
    case E::Transferring:
    case E::WaitingResume:
        break;
    }
    return SChatLine::EFileState::Transferring;
}

} // namespace

CRoomFiles::CRoomFiles(CMainData& data, COM_TXT::CXmlWork& work, COM_SOCKET::CTrustedCertificates& trusted,
                       QObject* parent)
    : QObject(parent), m_data(data), m_work(work), m_trusted(trusted)
{
    // The timer fires once. DropStaleOffers arms it again for the next offer that falls due.
    m_offerTimer.setSingleShot(true);
    connect(&m_offerTimer, &QTimer::timeout, this, &CRoomFiles::DropStaleOffers);
}

CRoomFiles::~CRoomFiles()
{
    // Transfers are cancelled and disconnected before this object goes, so none of their signals
    // reaches it later.
    StopAll();
}

QString CRoomFiles::Text(const char* key) const
{
    return m_data.Text(QString::fromLatin1(key));
}

void CRoomFiles::DropStaleOffers()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 next = -1; // when the oldest offer left is due
    // The loop walks backwards so that takeAt does not shift entries not yet visited. Example:
    // offers due in 3 s and 8 s arm the timer for 3000 ms, and once the first goes it is armed for
    // the second.
    for (qsizetype i = m_waiting.size() - 1; i >= 0; --i) {
        const qint64 due = m_waiting[i].sentAt + m_nOfferAnswerMs;
        if (now < due) {
            next = next < 0 ? due : qMin(next, due);
            continue;
        }
        const SWaiting gone = m_waiting.takeAt(i);
        emit problem(gone.roomKey, QStringLiteral("%1: %2").arg(gone.name, Text("FILE_CANCELED")));
    }
    if (next >= 0)
        m_offerTimer.start(int(qMax<qint64>(1, next - now)));
    else
        m_offerTimer.stop();
}

QStringList CRoomFiles::Offer(const QString& roomKey, const QStringList& paths)
{
    // Stale offers go first so they do not count toward the waiting limit.
    DropStaleOffers();
    QStringList refused;
    auto* room = OpenRoom(roomKey);
    // The receivers are the room's members without the user. With no open room the list is empty.
    QStringList receivers = room ? room->MemberKeys() : QStringList();
    receivers.removeAll(m_data.m_session.OwnKey());
    for (const QString& path : paths) {
        const QFileInfo info(path);
        QString why;
        if (!info.exists())
            why = QStringLiteral("the file is not there");
        else if (!info.isFile())
            why = QStringLiteral("only files can be sent, not folders");
        else if (!info.isReadable())
            why = QStringLiteral("the file cannot be read");
        else if (m_waiting.size() >= kMaxWaitingOffers)
            why = QStringLiteral("too many files are waiting to be sent");
        // The limit is checked per file, so a batch can be partly offered. Example: with 98
        // waiting, the first 2 of 5 files go and the other 3 are refused.
        if (!why.isEmpty()) {
            refused << QStringLiteral("%1: %2").arg(info.fileName(), why);
            continue;
        }
        // The server names the file by its key; where it lies here is nobody's business.
        const QString request =
            m_work.MakeMFileReq(QString::number(info.size()), roomKey, QString(), info.fileName(),
                                receivers.join(QLatin1Char('|')), QString());
        // A request that could not be sent is refused and not remembered.
        if (!m_send || m_send(request) <= 0) {
            refused << QStringLiteral("%1: %2").arg(info.fileName(), QStringLiteral("not connected"));
            continue;
        }
        // The absolute path and the send time are kept. Accepted matches the answer by room, name
        // and size.
        m_waiting.append({roomKey, info.fileName(), info.size(), info.absoluteFilePath(),
                          QDateTime::currentMSecsSinceEpoch()});
    }
    DropStaleOffers(); // keeps the timer on the oldest one
    return refused;
}

CChatRoom* CRoomFiles::OpenRoom(const QString& roomKey) const
{
    // A window that is not a CChatRoom counts as no room.
    return dynamic_cast<CChatRoom*>(m_data.m_roomWindows.Find(roomKey));
}

CFileTrancProgress* CRoomFiles::Transfer(const QString& roomKey, const QString& number) const
{
    return m_transfers.value(Key(roomKey, number));
}

CFileTrancProgress* CRoomFiles::NewTransfer(const SChatLine& line, const QString& roomKey, bool upload)
{
    STransferItem item;
    item.fileName = line.fileName;
    item.localPath = line.filePath;
    item.size = line.fileSize;
    item.fileKey = line.fileKey;
    item.sender = line.senderKey;
    item.roomKey = roomKey;
    item.number = line.numberText;
    item.time = QString::number(line.time);
    // Without an endpoint callback, a default SEndpoint is used.
    const SEndpoint main = m_endpoint ? m_endpoint() : SEndpoint();
    // Uploads go where the session is; downloads where the offer says, as the
    // session's connection goes (TLS pinned to the certificate it took).
    const QString host = upload ? main.host : line.fileIp;
    // A port outside 0..65535 is clamped into range.
    const quint16 port = upload ? main.port : quint16(qBound(0, line.filePort, 65535));
    auto* transfer = new CFileTrancProgress(item, host, port, m_trusted, main.connection, m_timings, this);
    transfer->SetExpiredText(Text("FILE_EXPIRED"));
    const QString key = Key(roomKey, line.numberText);
    // An older transfer for the same line is disconnected before it is cancelled, so its last
    // signals do not rewrite the line. It is then deleted once control returns to the event loop.
    if (CFileTrancProgress* old = m_transfers.take(key)) {
        old->disconnect(this);
        old->Cancel();
        old->deleteLater();
    }
    m_transfers.insert(key, transfer);
    Follow(transfer, roomKey, line.numberText);
    return transfer;
}

void CRoomFiles::Follow(CFileTrancProgress* transfer, const QString& roomKey, const QString& number)
{
    // The lambda keeps the keys, not the transfer. Update looks the transfer up again each time
    // and does nothing once it has been replaced.
    const auto update = [this, roomKey, number] { Update(roomKey, number); };
    connect(transfer, &CFileTrancProgress::progress, this, update);
    connect(transfer, &CFileTrancProgress::started, this, update);
    connect(transfer, &CFileTrancProgress::ended, this, update);
    // A finished upload and a resume request each send their own message. Both are dropped when no
    // sender is set.
    connect(transfer, &CFileTrancProgress::finishToSend, this, [this](const QString& fileKey) {
        if (m_send)
            m_send(m_work.MakeMFileFinish(fileKey));
    });
    connect(transfer, &CFileTrancProgress::resumeWanted, this,
            [this](const QString& room, const QString& messageNumber, quint64 time) {
                if (m_send)
                    m_send(m_work.MakeMFileWant(room, messageNumber, time));
            });
}

void CRoomFiles::Update(const QString& roomKey, const QString& number)
{
    CFileTrancProgress* transfer = Transfer(roomKey, number);
    auto* room = OpenRoom(roomKey);
    SChatLine* line = room ? room->FileLine(number) : nullptr;
    // A closed room or an unknown line is skipped, and so is a line without a transfer.
    if (!transfer || !line)
        return;
    line->fileState = LineState(transfer->State());
    line->filePercentX100 = transfer->PercentX100();
    // A failed transfer shows its failure text instead of its status.
    line->fileStatus = transfer->State() == CFileTrancProgress::EState::Failed ? transfer->FailureText()
                                                                               : transfer->StatusText();
    // The speed shows only while the transfer is active.
    line->fileSpeed = transfer->IsActive() ? transfer->SpeedText() : QString();
    line->filePath = transfer->Item().localPath;
    if (!transfer->Item().fileName.isEmpty())
        line->fileName = transfer->Item().fileName;
    room->FileLineChanged(number);
}

void CRoomFiles::Accepted(const COM_TXT::SFileItem& item)
{
    DropStaleOffers();
    if (item.ROOMKEY.isEmpty() || item.NUMBER.isEmpty())
        return;
    const qint64 size = ProtocolNumber64(item.SIZE);
    QString path;
    // Only the first waiting offer with the same room, name and size is taken. Two identical files
    // offered in one room are matched in the order they were sent.
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        const SWaiting& waiting = m_waiting[i];
        if (waiting.roomKey == item.ROOMKEY && waiting.name == item.NAME && waiting.size == size) {
            path = waiting.path;
            m_waiting.removeAt(i);
            break;
        }
    }
    // The waiting entry is already removed by now, even when no room comes back.
    CChatRoom* room = m_rooms ? m_rooms(item.ROOMKEY) : nullptr;
    if (!room)
        return;
    SChatLine line;
    line.kind = SChatLine::EKind::FileSend;
    line.own = true;
    line.senderKey = m_data.m_session.OwnKey();
    line.fileName = item.NAME;
    line.fileSize = item.SIZE;
    line.fileKey = item.FILEKEY;
    line.numberText = item.NUMBER;
    line.number = ProtocolNumber64(item.NUMBER);
    line.time = ProtocolNumber64(item.TIME);
    line.filePath = path;
    // An answer to an offer made elsewhere (another start of the program): this one
    // has no file to send.
    line.fileState = path.isEmpty() ? SChatLine::EFileState::Stopped : SChatLine::EFileState::Transferring;
    // An upload starts only when this program still holds the file's path.
    if (!path.isEmpty())
        NewTransfer(line, item.ROOMKEY, true)->StartUpload();
    const QString roomKey = item.ROOMKEY;
    const QString number = item.NUMBER;
    // The line and its state are added only once the room's history has loaded.
    room->DeliverWhenLoaded([this, room, line, roomKey, number] {
        room->AddFileLine(line);
        Update(roomKey, number);
    });
}

void CRoomFiles::Offered(const COM_TXT::SFileItem& item)
{
    // The user's own offers are skipped here, because Accepted shows them. So are offers without a
    // room or a message number.
    if (item.ROOMKEY.isEmpty() || item.NUMBER.isEmpty() || item.SENDER == m_data.m_session.OwnKey())
        return;
    CChatRoom* room = m_rooms ? m_rooms(item.ROOMKEY) : nullptr;
    if (!room)
        return;
    SChatLine line;
    line.kind = SChatLine::EKind::FileRev;
    line.senderKey = item.SENDER;
    // The directory's name is used when it knows the sender. Otherwise the name stays empty.
    if (const TreeCtrlItem* sender = m_data.m_directory.FindUser(item.SENDER))
        line.senderName = sender->NAME;
    line.fileName = item.NAME;
    line.fileSize = item.SIZE;
    line.fileKey = item.FILEKEY;
    line.fileIp = item.IP;
    line.filePort = item.PORT;
    line.numberText = item.NUMBER;
    line.number = ProtocolNumber64(item.NUMBER);
    line.time = ProtocolNumber64(item.TIME);
    room->DeliverWhenLoaded([room, line] { room->AddFileLine(line); });
}

bool CRoomFiles::Receive(const QString& roomKey, const QString& number, const QString& path, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    auto* room = OpenRoom(roomKey);
    SChatLine* line = room ? room->FileLine(number) : nullptr;
    if (!line || line->kind != SChatLine::EKind::FileRev)
        return fail(QStringLiteral("no such file"));
    // A download needs a host, a port in 1..65535 and a file key.
    if (line->fileIp.isEmpty() || line->filePort <= 0 || line->filePort > 65535 || line->fileKey.isEmpty())
        return fail(QStringLiteral("the offer does not say where to fetch the file"));
    CFileTrancProgress* transfer = Transfer(roomKey, number);
    // An active transfer is left alone and the call counts as a success.
    if (transfer && transfer->IsActive())
        return true;
    // Received again into the same file: the transfer goes on from what is there.
    if (transfer && path.isEmpty() && transfer->State() != CFileTrancProgress::EState::Done) {
        transfer->SetFileKey(line->fileKey);
        transfer->StartDownload();
        Update(roomKey, number);
        return true;
    }
    QString target = path;
    if (target.isEmpty()) {
        // The folder comes from the settings, with one folder per sender when m_bFileUser is set.
        const QString base = CReceivedFiles::BaseFolder(m_data.m_setting.SendFileFolder());
        const TreeCtrlItem* sender = m_data.m_directory.FindUser(line->senderKey);
        QString why;
        const QString folder = CReceivedFiles::FolderFor(base, sender ? sender->NAME : line->senderName,
                                                         m_data.m_setting.m_bFileUser, &why);
        if (folder.isEmpty())
            return fail(why);
        target = CReceivedFiles::FreeLocalPath(folder, line->fileName);
        if (target.isEmpty())
            return fail(QStringLiteral("no free name for the file in %1").arg(folder));
    }
    // The line is updated before the transfer starts, so the first Update already shows the new
    // path and state.
    line->filePath = target;
    // The item shows the name the file gets here ("plan(2).txt" when plan.txt is taken).
    line->fileName = QFileInfo(target).fileName();
    line->fileState = SChatLine::EFileState::Transferring;
    line->fileStatus.clear();
    DiagLog(QStringLiteral("receiving file %1 of room %2").arg(number, roomKey));
    NewTransfer(*line, roomKey, false)->StartDownload();
    Update(roomKey, number);
    return true;
}

void CRoomFiles::Refuse(const QString& roomKey, const QString& number)
{
    auto* room = OpenRoom(roomKey);
    SChatLine* line = room ? room->FileLine(number) : nullptr;
    if (!line || line->kind != SChatLine::EKind::FileRev)
        return;
    // A refused file stops even when no download had started.
    if (CFileTrancProgress* transfer = Transfer(roomKey, number))
        transfer->Cancel();
    line->fileState = SChatLine::EFileState::Stopped;
    room->FileLineChanged(number);
}

void CRoomFiles::Cancel(const QString& roomKey, const QString& number)
{
    if (CFileTrancProgress* transfer = Transfer(roomKey, number)) {
        transfer->Cancel();
        Update(roomKey, number);
        return;
    }
    // An own file whose answer has not come: nothing moves, the line just stops.
    auto* room = OpenRoom(roomKey);
    if (SChatLine* line = room ? room->FileLine(number) : nullptr) {
        line->fileState = SChatLine::EFileState::Stopped;
        room->FileLineChanged(number);
    }
}

void CRoomFiles::Want(const COM_TXT::SFileWant& want)
{
    CFileTrancProgress* transfer = Transfer(want.ROOMKEY, want.NUMBER);
    if (!transfer)
        return;
    // The direction decides how a positive answer resumes the transfer.
    const bool upload = transfer->Direction() == CFileTrancProgress::EDirection::Upload;
    const CFileTrancProgress::EState state = transfer->State();
    // Only a transfer that waits for the answer goes again: a late answer must not
    // restart what the user cancelled or what has finished.
    if (state != CFileTrancProgress::EState::WaitingResume)
        return;
    // A positive answer resumes the transfer. For a download, a new FILEKEY replaces the old one
    // when one was sent.
    if (want.RESULT == u"1") {
        if (upload) {
            transfer->StartUpload();
        } else {
            if (!want.FILEKEY.isEmpty())
                transfer->SetFileKey(want.FILEKEY);
            transfer->StartDownload();
        }
    } else if (upload) {
        // The server has no use for the rest; it says why on the file's own connection.
        transfer->StartUpload();
    } else {
        // A refused download stops asking and is cancelled.
        transfer->StopResumeRequests();
        transfer->Cancel();
    }
    Update(want.ROOMKEY, want.NUMBER);
}

QStringList CRoomFiles::SendToPeople(const QStringList& userKeys, const QStringList& paths)
{
    QStringList keys = userKeys;
    keys.removeAll(m_data.m_session.OwnKey());
    // The user and duplicate keys are removed. Without people or files there is nothing to do.
    keys.removeDuplicates();
    if (keys.isEmpty() || paths.isEmpty())
        return {};
    // A room that already exists with these people is used at once.
    const QString roomKey = m_data.m_roomWindows.RoomWith(keys);
    if (!roomKey.isEmpty() && m_data.m_roomWindows.FindOrCreate(roomKey, 1, true))
        return Offer(roomKey, paths);
    // The room is made first; its members' arrival sends the files.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Batches older than the offer answer time are dropped before the limit is checked.
    m_forPeople.removeIf(
        [this, now](const SForPeople& waiting) { return now - waiting.since > m_nOfferAnswerMs; });
    // At the limit, or when no room could be asked for, one message covers every file.
    if (m_forPeople.size() >= kMaxWaitingOffers || !m_askRoom || !m_askRoom(keys))
        return {QStringLiteral("%1 file(s): %2").arg(paths.size()).arg(QStringLiteral("not connected"))};
    // The keys are sorted so RoomReady can compare them with the room's sorted members.
    keys.sort();
    m_forPeople.append({keys, paths, now});
    return {};
}

void CRoomFiles::RoomReady(const QString& roomKey)
{
    if (m_forPeople.isEmpty())
        return;
    auto* room = OpenRoom(roomKey);
    if (!room)
        return;
    // The members are sorted the same way. A batch matches only a room with exactly the same
    // people.
    QStringList members = room->MemberKeys();
    members.removeAll(m_data.m_session.OwnKey());
    members.removeDuplicates();
    members.sort();
    for (qsizetype i = 0; i < m_forPeople.size(); ++i) {
        if (m_forPeople[i].keys != members)
            continue;
        // Only the first matching batch goes. Others wait for a later RoomReady.
        const QStringList paths = m_forPeople.takeAt(i).paths;
        const QStringList refused = Offer(roomKey, paths);
        if (!refused.isEmpty())
            emit problem(roomKey, refused.join(QLatin1Char('\n')));
        return;
    }
}

void CRoomFiles::StopAll()
{
    m_forPeople.clear();
    m_waiting.clear();
    m_offerTimer.stop();
    // The transfers are copied and the map cleared before the loop. Each is disconnected before it
    // is cancelled, so no final signal reaches Update.
    const QList<CFileTrancProgress*> transfers = m_transfers.values();
    m_transfers.clear();
    for (CFileTrancProgress* transfer : transfers) {
        transfer->disconnect(this);
        transfer->Cancel();
        transfer->deleteLater();
    }
}
