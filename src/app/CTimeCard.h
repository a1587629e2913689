#pragma once

#include "net/CHttpGet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>

// Punching the time card on the groupware web server. Once the messenger server has
// handed out a one-time web-login key for arrival (14), leaving (15) or arrival with
// confirmation (16), this opens the kind's summary page with it (which signs a web
// session in, kept in a cookie jar of our own), the time card's login page, the page
// that records the time, and finally the page with today's working times, one after
// the other on the event loop.
//
// What comes out:
//  - answered(textKey): the language key of the message to show, only when the
//    recording page answered and the kind shows one (arrival without confirmation
//    shows nothing);
//  - workingTimes(start, end): today's start and end as "hh:mm", only when the
//    working times were read; a value that is not four digits comes as an empty text;
//  - finished(): once for every Start that returned true, after everything else.
// A step that fails (no connection, no answer within the time limit, an HTTP error)
// ends the run there: nothing is shown and the working times stay as they are.
//
// Addresses carry the key, so none of them is ever logged. Do not delete the object
// from a slot of its signals; use deleteLater().
class CTimeCard : public QObject
{
    Q_OBJECT
public:
    // The limit for each step's connecting, sending and each wait for data.
    static constexpr int kDefaultTimeoutMs = 5000;
    // Anything after this many bytes of an answer is neither read nor used.
    static constexpr qsizetype kMaxAnswerBytes = 50000;

    struct SPunch
    {
        QString webBase; // scheme and web host, "http://host:port"
        int kind = 0;    // 14, 15 or 16
        QString key;     // the one-time web-login key the server answered with
        QString ownKey;  // the user's own key
        QString loginId; // the user's login ID
        // The recording page is asked with "t=2" instead of "t=1".
        bool secondCheckType = false;
    };

    explicit CTimeCard(QObject* parent = nullptr);
    ~CTimeCard() override;

    void SetTimeoutMs(int ms) { m_nTimeoutMs = ms; }
    // The system proxy settings (on by default).
    void SetUseSystemProxy(bool use);

    // Starts a run, dropping one still under way without a signal. False (and no
    // signal at all) for a kind that is not a time-card kind or a web base that does
    // not make an http(s) address.
    bool Start(const SPunch& punch);
    // Stops the run under way without a signal.
    void Abort();
    bool IsRunning() const { return m_eStep != EStep::Idle; }

    // "hh:mm" from four digits "hhmm"; empty for anything else.
    static QString ClockText(QStringView fourDigits);
    // Reads <XML><TIME><START>hhmm</START><END>hhmm</END></TIME></XML> into clock
    // texts (see ClockText). False when the answer is not such a document.
    static bool ParseWorkingTimes(QByteArrayView utf8, QString* start, QString* end);

signals:
    void answered(const QString& textKey);
    void workingTimes(const QString& start, const QString& end);
    void finished();

private:
    enum class EStep
    {
        Idle,
        Summary,   // the kind's page with the key: signs the web session in
        Login,     // the time card's login page
        Record,    // records arrival or leaving; its answer names the message
        TimesRead, // today's working times
    };

    void Request(EStep step, const QUrl& url);
    void OnFetched(const CHttpGet::SResult& result);
    void StepDone();
    void Finish();
    QUrl Address(const QString& pathAndQuery) const;
    bool IsArrival() const { return m_punch.kind != 15; }

    QNetworkAccessManager m_network;
    int m_nTimeoutMs = kDefaultTimeoutMs;
    SPunch m_punch;
    EStep m_eStep = EStep::Idle;
    CHttpGet m_get;
    QByteArray m_answer;
    int m_nGeneration = 0; // a slot that starts or stops a run ends the one that signalled
};
