#pragma once

#include <QHash>
#include <QStringList>

#include "CCompany.h"
#include "CServerStore.h"
#include "SServerConfig.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <functional>

namespace SRV {

// The groupware web side the client needs: the server description, the settings
// copy, user photos and the one-time web login keys.
class CWebServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    CWebServer(const CCompany& company, CServerStore& store, const SServerConfig& config,
               QObject* parent = nullptr);

    // The messenger ports written into the description.
    // The soft-phones' server: announced in the sip element instead of the company file's port.
    void SetSipPort(quint16 port) { m_nSipPort = port; }
    void SetMessengerPorts(quint16 port, quint16 tlsPort)
    {
        m_nPort = port;
        m_nTlsPort = tlsPort;
    }
    // Turns a one-time key into the login ID it was issued to (empty when unknown or
    // used) and tells what it was asked for.
    using WebKeyTaker = std::function<QString(const QString& key, int* kind)>;
    void SetWebKeyTaker(WebKeyTaker taker) { m_takeWebKey = std::move(taker); }
    // Whether a user has a signed-in messenger session.
    void SetOnlineCheck(std::function<bool(const QString& userKey)> check) { m_isOnline = std::move(check); }
    // The user whose current login answer carried a login key (empty when none did).
    void SetLoginKeyOwner(std::function<QString(const QString& key)> owner)
    {
        m_loginKeyOwner = std::move(owner);
    }
    // The folder attachment files are kept in (made when missing).
    void SetFileDir(const QString& dir) { m_strFileDir = dir; }

    QByteArray ServerXml() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    static bool IsSafeId(const QString& id);
    // True when the query's one-time key was issued to the login ID `id` (the key is
    // used up either way).
    bool ProvesId(const QUrlQuery& query, const QString& id, const QString& what) const;

    // Memo attachments: upload (answers the new file key) and download by file key.
    void HandleFileUpload(const QHttpServerRequest& request, QHttpServerResponder& responder);
    void HandleFileDownload(const QHttpServerRequest& request, const QString& fileKey,
                            QHttpServerResponder& responder);
    // The user key behind the request's "Authorization: Token api_key='...'" key of the
    // given kind; empty with *status set when there is none.
    QString AuthorizedUser(const QHttpServerRequest& request, int kind, int* status) const;
    static QString TokenOf(const QHttpServerRequest& request);
    // A groupware page opened with a one-time web-login key of its kind: a small page
    // naming whose it is; 403 for a key unknown, used, lapsed or of another kind.
    void HandleGroupwarePage(const QString& path, const QUrlQuery& query, QHttpServerResponder& responder);

    // ---- the conversation archive ----
    // The signed-in user of an archive request: `loginkey` must be the key of his
    // current login answer (and, for a search, `user_no` his key). Null (logged
    // without the key) otherwise.
    const SUser* ArchiveUser(const QUrlQuery& query, bool withUserNo, const QString& what) const;
    // Conversations (a room's messages of one day) of the user's rooms in a date
    // range, newest first, and the messages of one of them.
    void HandleHistorySearch(const QUrlQuery& query, QHttpServerResponder& responder);
    void HandleHistoryDetail(const QUrlQuery& query, QHttpServerResponder& responder);
    QString SenderName(const QString& roomKey, const QString& userKey) const;

    // ---- the time card ----
    // A web session for the user with that key; the value of its cookie.
    QString OpenWebSession(const QString& userKey);
    // The user of the request's web session; null (logged with `what`) when it has
    // none, or an unknown or lapsed one.
    const SUser* WebSessionUser(const QHttpServerRequest& request, const QString& what);
    // The time card's login page, the page that records arrival or leaving, and the
    // page with today's working times; all of them within a web session only.
    void HandleTimeCard(const QHttpServerRequest& request, const QString& path, const QUrlQuery& query,
                        QHttpServerResponder& responder);

    const CCompany& m_company;
    CServerStore& m_store;
    const SServerConfig& m_config;
    quint16 m_nPort = 0;
    quint16 m_nTlsPort = 0;
    quint16 m_nSipPort = 0;
    WebKeyTaker m_takeWebKey;
    std::function<bool(const QString&)> m_isOnline;
    std::function<QString(const QString&)> m_loginKeyOwner;
    QString m_strFileDir;
    // A download key is used up by its first request, but a download cut off halfway
    // may go on with the same key: a Range request for the same file by the same user,
    // for a while. Bounded: the oldest entries go first.
    struct SResume
    {
        QString userKey;
        QString fileKey;
        qint64 untilMs = 0;
    };
    QHash<QString, SResume> m_resumeKeys;
    QStringList m_resumeOrder;
    // Web sessions by cookie value, and their values oldest first. Every session lasts
    // as long from when it was opened, so the oldest also lapses first.
    struct SWebSession
    {
        QString userKey;
        qint64 untilMs = 0;
    };
    QHash<QString, SWebSession> m_webSessions;
    QStringList m_webSessionOrder;

public:
    static constexpr qint64 kResumeMs = 10 * 60 * 1000;
    static constexpr int kMaxResumeKeys = 1024;
    // The cookie a web session travels in.
    static constexpr const char* kSessionCookie = "ORBGWSESSION";
    // What every answer of the recording page starts with; the result follows.
    static constexpr const char* kTimeAnswerPrefix = "{result:";
    // Bounds of the archive: rows of one search answer, messages looked at by one
    // search (the newest first), and messages of one conversation's detail.
    static constexpr int kMaxHistoryRows = 200;
    static constexpr int kMaxHistoryScan = 20000;
    static constexpr int kMaxHistoryDetailRows = 2000;
    // Characters of a search row's preview.
    static constexpr int kHistoryPreviewChars = 200;
};

} // namespace SRV
