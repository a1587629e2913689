#pragma once

#include "CMessageRouter.h"
#include "CRoomPictures.h"
#include "STimings.h"
#include "net/CTcpSocketEx.h"
#include "protocol/CXmlWork.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class CChatRoom;
class CMainData;
class IChatRoomView;

// The program started as a visitor ("-guest"): a person without an account who types
// his name, waits for a staff member and then chats with him in one room.
//
// The visitor's connection is a connection like a member's (same server, ports, TLS
// and framing from the server description) that never signs in: the first and only
// thing it asks is GUEST/GUESTADD with the name. The server answers with the
// visitor's key, which is his own key from then on, and puts him on its waiting list.
// When a staff member takes him, GUEST/GUESTROOMRESULTG names the room and the staff
// member; the visitor asks for the directory (the server sends him the people of his
// room and nobody else), and a moment after it has arrived the room's window opens.
// The room's members, messages, pictures and drawings then come as in any room.
//
// Nothing is retried by itself: a visitor whose connection fails or is refused is
// back at his name and presses Connect again.
class CGuestSession : public QObject
{
    Q_OBJECT
public:
    enum class EState
    {
        NameEntry,  // typing the name (also after a refusal or a lost connection)
        Connecting, // the server description, the connection, GUESTADD on its way
        Waiting,    // on the waiting list
        Joining,    // taken: the directory and the room are on their way
        InRoom,     // chatting
        Closed,     // the connection of the room is gone
    };
    Q_ENUM(EState)

    // Fetches the server description for a host and reports success (CServerDiscovery
    // in the program; tests answer at once).
    using ServerFetch = std::function<void(const QString& host, std::function<void(bool ok)> done)>;
    // Makes the window on the screen for the room (null: the room lives without one).
    using RoomViewFactory = std::function<IChatRoomView*(CChatRoom& room)>;

    CGuestSession(CMainData& data, COM_SOCKET::CTrustedCertificates& trusted, STimings timings = {},
                  QObject* parent = nullptr);
    ~CGuestSession() override;

    void SetServerFetch(ServerFetch fetch) { m_fetch = std::move(fetch); }
    void SetRoomViewFactory(RoomViewFactory factory) { m_roomViews = std::move(factory); }
    void SetExtraCaCertificates(const QList<QSslCertificate>& certificates) { m_extraCa = certificates; }

    // The connect button with the name as typed. The name goes to the server as it is,
    // empty too: the server decides what it takes. Ignored while connecting or later.
    void Connect(const QString& name);
    // The visitor is done: leaves the room (when connected) and closes the connection.
    void Finish();
    void AnswerCertificate(int questionId, bool accept);

    EState State() const { return m_state; }
    bool IsConnected() const;
    const QString& Name() const { return m_strName; }
    // From GUESTADDRESULT on: the visitor's own key.
    QString GuestKey() const;
    // From GUESTROOMRESULTG on: the room and the staff member who took the visitor.
    const QString& RoomKey() const { return m_strRoomKey; }
    const QString& StaffKey() const { return m_strStaffKey; }
    const QString& StaffName() const { return m_strStaffName; }
    // The room once its window is open; null before.
    CChatRoom* Room() const;
    const STimings& Timings() const { return m_timings; }
    CRoomPictures& Pictures() { return m_pictures; }
    COM_TXT::CXmlWork& Work() { return m_work; }
    COM_SOCKET::CTcpSocketEx* Connection() const { return m_pConnection; }
    // Sends a request on the visitor's connection; returns the connection's result.
    int Send(const QString& request);

signals:
    void stateChanged(CGuestSession::EState state);
    // The server could not be reached (no server, no connection).
    void connectFailed();
    // The server did not take the visitor (GUESTADDRESULT without a key).
    void refused();
    // The connection went away (while waiting, joining or in the room).
    void connectionLost();
    // The room's window is open.
    void roomOpened(CChatRoom* room);
    void certificateQuestion(const COM_SOCKET::SCertificateInfo& info);
    // Every job code the parse returned, after the session acted on it.
    void jobHandled(int job);

private:
    void SetState(EState state);
    void AfterFetch();
    void SendGuestAdd();
    void DropConnection();
    void OnConnectFailed();
    void OnClosed();
    void OnItemsQueued();
    void HandleItem(const COM_SOCKET::SData& item);
    void HandleJob(COM_TXT::SParsedMessage& message);
    void OpenRoom();
    CChatRoom* NewRoom(const QString& roomKey, int liveGuest, bool fromList);

    CMainData& m_data;
    COM_SOCKET::CTrustedCertificates& m_trusted;
    STimings m_timings;
    COM_TXT::CXmlWork m_work;
    CMessageRouter m_router;
    CRoomPictures m_pictures;
    ServerFetch m_fetch;
    RoomViewFactory m_roomViews;
    QList<QSslCertificate> m_extraCa;

    QPointer<COM_SOCKET::CTcpSocketEx> m_pConnection;
    EState m_state = EState::NameEntry;
    bool m_bSecure = false;
    bool m_bAddSent = false;
    bool m_bDraining = false;
    int m_nFetchGeneration = 0;
    QString m_strName;
    QString m_strRoomKey;
    QString m_strStaffKey;
    QString m_strStaffName;
    QTimer m_roomTimer; // the directory is in: the room opens
    std::vector<std::unique_ptr<CChatRoom>> m_rooms;
};
