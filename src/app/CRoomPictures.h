#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSaveFile;

// A pen stroke one member drew on a room's shared picture.
struct SPictureStroke
{
    quint32 pen1 = 0; // the drawing view's pen settings, as the sender's view keeps them
    quint16 pen2 = 0;
    QList<QPoint> points; // in picture coordinates
};

// The pictures the members of a room share on the main connection, and the strokes
// they draw on them. Each room has one picture file in the capture folder: a picture
// arriving in pieces is written beside it and takes its place only when complete, so
// whoever shows the file never sees half a picture. The user's own picture ends in the
// same file.
//
// Frames are taken only for a room the client knows with its members, from one of those
// members; a picture may grow to a cap and no further. Nothing here touches a socket:
// frames go out through the sender and the rooms are asked of the member source.
class CRoomPictures : public QObject
{
    Q_OBJECT
public:
    // Sends one frame as a block of bytes on the main connection: the frame's length
    // when taken, kWouldBlock while the connection's send backlog is full (Writable()
    // is called when it is not), anything else below 0 when the connection is gone.
    using Sender = std::function<int(QByteArrayView frame)>;
    static constexpr int kWouldBlock = -1;
    // Whether frames can go now (signed in, connected).
    using OnlineSource = std::function<bool()>;
    // The other members of a room (never the user himself); nullopt for a room the
    // client does not know or whose members it has not heard yet.
    using MemberSource = std::function<std::optional<QStringList>(const QString& roomKey)>;
    using OwnKeySource = std::function<QString()>;

    // The largest picture taken from a room; a larger one is dropped whole.
    static constexpr qint64 kMaxPictureBytes = 20 * 1024 * 1024;

    explicit CRoomPictures(QObject* parent = nullptr);
    ~CRoomPictures() override;

    void SetSender(Sender send) { m_send = std::move(send); }
    void SetOnlineSource(OnlineSource online) { m_online = std::move(online); }
    void SetMemberSource(MemberSource members) { m_members = std::move(members); }
    void SetOwnKeySource(OwnKeySource ownKey) { m_ownKey = std::move(ownKey); }
    // Where the pictures are kept; empty (the default) is "Messenger/Received
    // File/Capture" in the user's documents folder.
    void SetCaptureFolder(const QString& folder) { m_strFolder = folder; }
    void SetMaxPictureBytes(qint64 bytes) { m_nMaxBytes = bytes; }
    qint64 MaxPictureBytes() const { return m_nMaxBytes; }

    QString CaptureFolder() const;
    // The room's picture file: the room key as a file name that stays inside the
    // capture folder, + ".jpg".
    QString PicturePath(const QString& roomKey) const;
    // The room key as a plain file name: the key itself when it holds only letters,
    // digits, "_" and "-"; otherwise what is left of those with a hash of the whole
    // key, so two rooms never share a file.
    static QString PictureFileName(const QString& roomKey);

    // ---- the connection ----
    // A picture or drawing frame as received. Returns false when it was dropped.
    bool Receive(QByteArrayView frame);
    // The connection can take frames again.
    void Writable();
    // The connection is gone: frames not sent yet are dropped, and pictures that were
    // arriving are dropped too (their missing pieces will not come).
    void ConnectionLost();
    // Logout: as a lost connection.
    void StopAll() { ConnectionLost(); }

    // ---- the user ----
    // Shares a picture (a JPEG file's bytes; the window encodes it) with a room: kept as
    // the room's picture file and sent in pieces. False, with nothing sent, when
    // offline, for an empty picture or a room key that cannot be written into a frame.
    // A picture file that cannot be written is logged; the picture still goes.
    bool SendJpeg(const QString& roomKey, const QByteArray& jpeg);
    bool SendStroke(const QString& roomKey, quint32 pen1, quint16 pen2, const QList<QPoint>& points);
    bool SendClear(const QString& roomKey);

    // Frames waiting for the connection to take them.
    int WaitingFrames() const { return int(m_outbox.size()); }

signals:
    // The first piece of a picture from another member arrived.
    void pictureStarted(const QString& roomKey, const QString& senderKey);
    // A picture is complete in the room's picture file.
    void pictureArrived(const QString& roomKey, const QString& path, const QString& senderKey);
    void strokeArrived(const QString& roomKey, const QString& senderKey, const SPictureStroke& stroke);
    void strokesCleared(const QString& roomKey, const QString& senderKey);

private:
    struct SIncoming
    {
        QString senderKey;
        std::unique_ptr<QSaveFile> file; // writes beside the picture file
        qint64 bytes = 0;
    };
    bool Accepted(const QString& what, const QString& roomKey, const QString& userKey) const;
    bool ReceivePiece(const QString& roomKey, const QString& senderKey, int piece, QByteArrayView data);
    void Drop(const QString& roomKey);
    bool Queue(QList<QByteArray> frames);
    void Flush();
    bool WritePicture(const QString& roomKey, const QByteArray& jpeg) const;
    QString OwnKey() const { return m_ownKey ? m_ownKey() : QString(); }

    Sender m_send;
    OnlineSource m_online;
    MemberSource m_members;
    OwnKeySource m_ownKey;
    QString m_strFolder;
    qint64 m_nMaxBytes = kMaxPictureBytes;
    std::map<QString, SIncoming> m_incoming; // by room: the picture arriving
    std::deque<QByteArray> m_outbox;         // frames the connection has not taken yet, in order
    bool m_bFlushing = false;
};

Q_DECLARE_METATYPE(SPictureStroke)
