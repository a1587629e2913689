#pragma once

#include "chat/CChatRoom.h"
#include "protocol/SFileRecords.h"
#include "transfer/CFileTrancProgress.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class CMainData;

namespace COM_TXT {
class CXmlWork;
}

// The files of the session's rooms: the user's files offered to a room, the server's
// answers and offers (FILE records), and one transfer per file item that moves. The
// room keeps the item as a line of its transcript; this keeps the line up to date from
// the transfer and carries out what the user asks of it.
class CRoomFiles : public QObject
{
    Q_OBJECT
public:
    // Sends a request over the main connection; the connection's result.
    using Sender = std::function<int(const QString& request)>;
    // The room for a key, its window made when there is none (show as the registry
    // takes it: 0 by the talk-window option).
    using RoomSource = std::function<CChatRoom*(const QString& roomKey)>;
    // Where transfers connect and how, from the main connection.
    struct SEndpoint
    {
        QString host;
        quint16 port = 0;
        STransferConnection connection;
    };
    using EndpointSource = std::function<SEndpoint()>;

    // An offer of the user waits this long for the server's answer; then the user is
    // told it did not go (the server refuses some, a file too large, without a word).
    static constexpr int kOfferAnswerMs = 30000;
    void SetOfferAnswerMs(int ms) { m_nOfferAnswerMs = ms; }

    CRoomFiles(CMainData& data, COM_TXT::CXmlWork& work, COM_SOCKET::CTrustedCertificates& trusted,
               QObject* parent = nullptr);
    ~CRoomFiles() override;

    void SetSender(Sender send) { m_send = std::move(send); }
    void SetRoomSource(RoomSource rooms) { m_rooms = std::move(rooms); }
    void SetEndpointSource(EndpointSource endpoint) { m_endpoint = std::move(endpoint); }
    void SetTimings(const STransferTimings& timings) { m_timings = timings; }

    // ---- the user ----
    // Offers files to a room. Returns the paths that cannot go, each with the reason
    // ("path: why"); the others are offered to the server.
    QStringList Offer(const QString& roomKey, const QStringList& paths);
    // Receives an offered file (also again after a stop); an empty path takes the
    // received-files folder. Returns false with the reason when it cannot start.
    bool Receive(const QString& roomKey, const QString& number, const QString& path = {},
                 QString* error = nullptr);
    // The user declines an offer: nothing is fetched.
    void Refuse(const QString& roomKey, const QString& number);
    // Stops a transfer of the room.
    void Cancel(const QString& roomKey, const QString& number);
    // Files for colleagues (dropped on one in a tree, or "send file" on a selection):
    // they go to the room of exactly these people, which is asked for (through
    // askRoom) when none is open, and the files follow once it is there.
    using RoomAsker = std::function<bool(const QStringList& keys)>;
    void SetRoomAsker(RoomAsker ask) { m_askRoom = std::move(ask); }
    QStringList SendToPeople(const QStringList& userKeys, const QStringList& paths);
    // A room's members are known: files waiting for these people go now.
    void RoomReady(const QString& roomKey);

    // ---- the server ----
    void Accepted(const COM_TXT::SFileItem& item); // MFILERES: the server took the user's file
    void Offered(const COM_TXT::SFileItem& item);  // MFILEREQ: someone offers a file
    void Want(const COM_TXT::SFileWant& want);     // MFILEWANT: resume or not

    // Logout: every transfer stops, every waiting offer is forgotten.
    void StopAll();

    CFileTrancProgress* Transfer(const QString& roomKey, const QString& number) const;
    // Offers sent and not answered yet.
    int WaitingOffers() const { return int(m_waiting.size()); }

signals:
    // Something the user asked for could not be done (the text is for a message box).
    void problem(const QString& roomKey, const QString& text);

private:
    struct SWaiting
    {
        QString roomKey;
        QString name;
        qint64 size = 0;
        QString path;
        qint64 sentAt = 0;
    };
    static QString Key(const QString& roomKey, const QString& number) { return roomKey + u'/' + number; }
    CFileTrancProgress* NewTransfer(const SChatLine& line, const QString& roomKey, bool upload);
    void Follow(CFileTrancProgress* transfer, const QString& roomKey, const QString& number);
    void Update(const QString& roomKey, const QString& number);
    // The room of an open window (never made here), or null.
    CChatRoom* OpenRoom(const QString& roomKey) const;
    void DropStaleOffers();
    QString Text(const char* key) const;

    CMainData& m_data;
    COM_TXT::CXmlWork& m_work;
    COM_SOCKET::CTrustedCertificates& m_trusted;
    Sender m_send;
    RoomSource m_rooms;
    EndpointSource m_endpoint;
    STransferTimings m_timings;
    RoomAsker m_askRoom;
    struct SForPeople
    {
        QStringList keys; // sorted
        QStringList paths;
        qint64 since = 0;
    };
    QList<SForPeople> m_forPeople;
    QList<SWaiting> m_waiting;
    int m_nOfferAnswerMs = kOfferAnswerMs;
    QTimer m_offerTimer;                             // looks at the waiting offers while there are any
    QHash<QString, CFileTrancProgress*> m_transfers; // by room and message number; owned
};
