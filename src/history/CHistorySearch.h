#pragma once

#include "CHistoryAnswer.h"
#include "SServerHistoryRow.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include "net/CHttpGet.h"

// The company's conversation archive on the groupware web server: a search by date
// range and keyword, and the messages of one conversation (its detail).
//
// The requests go to the web base the rest of the groupware pages use (scheme and
// host of the server description: its https flag, and the default groupware host for
// the default server address), not to a fixed "https://" + domain: a company whose
// web server speaks http only still has its archive, and TLS is used wherever the
// server says so.
//
// Each request runs on the event loop (one bounded GET, CHttpGet) and ends with
// exactly one signal: the rows, or failed() (no connection, no answer in time, an HTTP
// error, an answer that is not a document, or one longer than the cap, kMaxAnswerBytes
// unless set). A new search replaces the search under way, a new detail the detail
// under way, without a signal for the one replaced.
//
// The addresses carry the login key, so none of them is ever logged.
class CHistorySearch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 10000;
    // An answer longer than this is not used (a search is bounded by the server to a
    // few hundred rows; a day's conversation stays far below it).
    static constexpr qsizetype kMaxAnswerBytes = 16 * 1024 * 1024;

    struct SQuery
    {
        QString webBase;  // "http://host:port" or "https://host"
        QString ownKey;   // the user's own key (user_no)
        QString loginKey; // the key of the login answer
        QDate from;
        QDate to;
        QString keyword;
    };

    explicit CHistorySearch(QObject* parent = nullptr);
    ~CHistorySearch() override;

    void SetTimeoutMs(int ms) { m_nTimeoutMs = ms; }
    void SetMaxAnswerBytes(qsizetype bytes) { m_nMaxAnswerBytes = bytes; }
    void SetUseSystemProxy(bool use);
    void SetExtraCaCertificates(const QList<QSslCertificate>& certificates) { m_extraCa = certificates; }
    // Display names of the participants (the directory).
    void SetNameLookup(CHistoryAnswer::NameOf nameOf) { m_nameOf = std::move(nameOf); }

    // False (and no signal) when the web base does not make an http(s) address.
    bool Search(const SQuery& query);
    bool Detail(const QString& webBase, const QString& uuid, const QString& loginKey);
    void Abort();
    bool IsSearching() const { return m_search.IsRunning(); }
    bool IsReadingDetail() const { return m_detail.IsRunning(); }

    // webBase + "/ngw/messenger/messenger/search?from=0&user_no=...&start_date=yyyy-MM-dd
    // &end_date=yyyy-MM-dd&disable_error_msg=1&keyword=...&format=uxml&loginkey=...",
    // every value percent-encoded (UTF-8); invalid for a web base that is not http(s).
    static QUrl SearchUrl(const SQuery& query);
    // webBase + "/ngw/messenger/messenger/detail?uuid=...&loginkey=...&format=uxml".
    static QUrl DetailUrl(const QString& webBase, const QString& uuid, const QString& loginKey);

signals:
    void searchFinished(const SServerHistoryRows& rows);
    void searchFailed(const QString& why);
    void detailFinished(const QString& html);
    void detailFailed(const QString& why);

private:
    void Start(CHttpGet& get, const QUrl& url);
    // The answer's rows when the fetch gave a document; why not in *why otherwise.
    bool Rows(const CHttpGet::SResult& result, QList<SHistoryAnswerRow>* rows, QString* why) const;
    void OnSearchFetched(const CHttpGet::SResult& result);
    void OnDetailFetched(const CHttpGet::SResult& result);

    QNetworkAccessManager m_network;
    QList<QSslCertificate> m_extraCa;
    int m_nTimeoutMs = kDefaultTimeoutMs;
    qsizetype m_nMaxAnswerBytes = kMaxAnswerBytes;
    CHistoryAnswer::NameOf m_nameOf;
    QString m_strOwnKey; // of the search under way
    CHttpGet m_search{m_network};
    CHttpGet m_detail{m_network};
};
