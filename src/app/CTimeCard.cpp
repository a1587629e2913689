/*
 * Records an arrival or leaving in the groupware time card by fetching four web pages in turn:
 * summary, login, recording, working times. Each successful answer reaches OnFetched, and StepDone
 * requests the next page from the current step; a failed request or the last step ends in Finish,
 * which emits finished. Abort and Finish bump a generation counter, so StepDone can tell when a
 * slot of answered or workingTimes started or stopped a run.
 */
#include "CTimeCard.h"

#include "CGroupwareLinks.h"
#include "protocol/CMarkup.h"
#include "resources/DiagLog.h"

#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QString Encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

const char* StepName(int step)
{
    static const char* const kNames[] = {"", "summary page", "login page", "recording page", "working times"};
    return step >= 0 && step < int(std::size(kNames)) ? kNames[step] : "";
}

} // namespace

CTimeCard::CTimeCard(QObject* parent) : QObject(parent), m_get(m_network)
{
    connect(&m_get, &CHttpGet::finished, this, &CTimeCard::OnFetched);
    SetUseSystemProxy(true);
}

CTimeCard::~CTimeCard() = default;

void CTimeCard::SetUseSystemProxy(bool use)
{
    CHttpGet::UseSystemProxies(m_network, use);
}

bool CTimeCard::Start(const SPunch& punch)
{
    Abort();
    if (punch.kind != CGroupwareLinks::kArrival && punch.kind != CGroupwareLinks::kLeaving &&
        punch.kind != CGroupwareLinks::kArrivalConfirmed)
        return false;
    const QUrl summary = CGroupwareLinks::PageUrl(punch.webBase, punch.kind, punch.key);
    if (!summary.isValid())
        return false;
    m_punch = punch;
    // Every run is a web session of its own: no cookie of an earlier one goes along.
    m_network.setCookieJar(new QNetworkCookieJar);
    DebugDetail(QStringLiteral("TimeCard kind %1 start").arg(punch.kind));
    Request(EStep::Summary, summary);
    return true;
}

void CTimeCard::Abort()
{
    ++m_nGeneration;
    m_get.Abort();
    m_eStep = EStep::Idle;
}

QUrl CTimeCard::Address(const QString& pathAndQuery) const
{
    // The web base was checked with the summary page's address.
    return QUrl(m_punch.webBase + pathAndQuery, QUrl::StrictMode);
}

void CTimeCard::Request(EStep step, const QUrl& url)
{
    m_eStep = step;
    m_answer.clear();
    // Redirects are followed (the session cookie goes along), never from https to http.
    m_get.Start(url, kMaxAnswerBytes, m_nTimeoutMs);
}

void CTimeCard::OnFetched(const CHttpGet::SResult& result)
{
    if (!result.Ok()) {
        // The error text would name the address, which carries the key: only the
        // error code and the status go to the log.
        DiagLog(QStringLiteral("TimeCard %1 failed: error %2, HTTP status %3")
                    .arg(QLatin1String(StepName(int(m_eStep))))
                    .arg(int(result.error))
                    .arg(result.status));
        Finish();
        return;
    }
    m_answer = result.body;
    StepDone();
}

void CTimeCard::StepDone()
{
    switch (m_eStep) {
    case EStep::Summary:
        // After the summary page, the login page is asked for with move=stime for an arrival,
        // etime otherwise.
        Request(EStep::Login, Address(IsArrival() ? QStringLiteral("/groupware/login.php?gw=2&move=stime")
                                                  : QStringLiteral("/groupware/login.php?gw=2&move=etime")));
        return;
    case EStep::Login:
        // t is 2 when the punch asks for the second check type, else 1; mode names the start or
        // end time.
        Request(
            EStep::Record,
            Address(QStringLiteral("/groupware/?category=time&section=getTimeOK&check_type=2&t=%1&mode=%2")
                        .arg(m_punch.secondCheckType ? QLatin1String("2") : QLatin1String("1"))
                        .arg(IsArrival() ? QStringLiteral("startTime") : QStringLiteral("endTime"))));
        return;
    case EStep::Record: {
        QString textKey;
        // A plain arrival has no answer text to look for; only leaving and confirmed arrival read
        // a key from the recording page.
        if (m_punch.kind == CGroupwareLinks::kLeaving)
            textKey = CGroupwareLinks::LeavingAnswerKey(m_answer);
        else if (m_punch.kind == CGroupwareLinks::kArrivalConfirmed)
            textKey = CGroupwareLinks::ArrivalAnswerKey(m_answer);
        const int generation = m_nGeneration;
        if (!textKey.isEmpty()) {
            DebugDetail(QStringLiteral("TimeCard answer %1").arg(textKey));
            emit answered(textKey);
            if (generation != m_nGeneration)
                return; // a slot started another run or stopped this one
        }
        // The working times are asked for with the first three characters of the own key, e.g. ABC
        // from ABC123, and the login ID.
        Request(EStep::TimesRead,
                Address(QStringLiteral("/groupware/msgtime.php?cn=") + Encoded(m_punch.ownKey.left(3)) +
                        QStringLiteral("&id=") + Encoded(m_punch.loginId)));
        return;
    }
    case EStep::TimesRead: {
        QString start;
        QString end;
        const int generation = m_nGeneration;
        // A body that cannot be parsed is only logged; the run still ends through Finish.
        if (ParseWorkingTimes(m_answer, &start, &end)) {
            emit workingTimes(start, end);
            if (generation != m_nGeneration)
                return;
        } else {
            DiagLog(QStringLiteral("TimeCard working times: the answer is not a time document"));
        }
        Finish();
        return;
    }
    case EStep::Idle:
        return;
    }
}

void CTimeCard::Finish()
{
    // The fetch is stopped and the step set to idle before finished is emitted, so a slot may call
    // Start again from there.
    m_get.Abort();
    m_eStep = EStep::Idle;
    ++m_nGeneration;
    emit finished();
}

// Accepts exactly four ASCII digits: 0830 becomes 08:30, while 830 or 08a0 give an empty string.
QString CTimeCard::ClockText(QStringView fourDigits)
{
    if (fourDigits.size() != 4)
        return {};
    for (QChar c : fourDigits)
        if (c < u'0' || c > u'9')
            return {};
    return fourDigits.left(2).toString() + QLatin1Char(':') + fourDigits.mid(2).toString();
}

bool CTimeCard::ParseWorkingTimes(QByteArrayView utf8, QString* start, QString* end)
{
    COM_TXT::CMarkup doc;
    // Returns false unless the body has an XML root holding a TIME element; a missing START or END
    // still returns true with that string empty.
    if (!doc.SetDocUtf8(utf8) || !doc.FindElem(QStringLiteral("XML")) || !doc.IntoElem() ||
        !doc.FindElem(QStringLiteral("TIME")) || !doc.IntoElem())
        return false;
    const auto child = [&doc](const QString& name) {
        // The position is reset so each child is searched from the start of TIME, whatever order
        // START and END come in.
        doc.ResetMainPos();
        return doc.FindElem(name) ? ClockText(doc.GetData()) : QString();
    };
    *start = child(QStringLiteral("START"));
    *end = child(QStringLiteral("END"));
    return true;
}
