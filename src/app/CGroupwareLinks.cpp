/*
 * Builds signed-in groupware addresses from a web base, a per-kind path and a one-time key, and
 * reads the time card's answers. PageUrl joins PagePath's result with the encoded key and any
 * colleague keys, and MailTemplateUrl fills a template. Both return an empty QUrl unless the
 * result passes IsWebAddress. The answer readers drop the first 8 characters through Rest and
 * compare what is left with fixed strings.
 */
#include "CGroupwareLinks.h"

namespace {

QString Encoded(const QString& value)
{
    // Every byte outside the unreserved set is escaped, so a value cannot add its own '&' or '='
    // parameters.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool IsWebAddress(const QUrl& url)
{
    // A host is required too, so "http:foo" is refused.
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// The time card's answer (UTF-8) after the 8 characters before it: characters, not
// bytes, so a prefix outside ASCII is skipped as a whole.
QString Rest(QByteArrayView answer)
{
    constexpr qsizetype kSkipped = 8;
    const QString text = QString::fromUtf8(answer);
    // Example: "12345678-2}" leaves "-2}"; an answer of 8 characters or fewer leaves an empty
    // string, which matches no known answer.
    return text.size() > kSkipped ? text.sliced(kSkipped) : QString();
}

} // namespace

QString CGroupwareLinks::PagePath(int kind, bool groupware, const QString& parameter)
{
    const auto summary = [](const char* move) {
        return QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=%1&key=").arg(QLatin1String(move));
    };
    switch (kind) {
    case kStart:
        return QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&key=");
    case kMail:
        return summary("mail");
    case kApproval:
        return summary("approval");
    case kReport:
        return summary("report");
    case kMailWrite:
        return QStringLiteral("/cgi-bin/NEW/write.do?&act=write&key=");
    case kMemo:
        return groupware ? summary("memo") : QStringLiteral("/?mod=key&main=memo&key=");
    case kTodo:
        return summary("todo");
    case kCircular:
        return summary("circular");
    case kBoard:
        // The parameter is encoded, e.g. "a b" becomes "etc=a%20b".
        return QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=board&etc=") + Encoded(parameter) +
               QStringLiteral("&key=");
    case kFax:
        return summary("fax");
    case kSms:
        return summary("sms2");
    case kArrival:
    // Both arrival kinds open the same page.
    case kArrivalConfirmed:
        return summary("stime");
    case kLeaving:
        return summary("etime");
    case kMap:
        return summary("nasmap");
    // kWebDisk, kMemoReadKey, kMemoWriteKey and unknown values land here and give no page.
    default:
        return {};
    }
}

QUrl CGroupwareLinks::PageUrl(const QString& webBase, int kind, const QString& key, bool groupware,
                              const QString& parameter, const QStringList& colleagues)
{
    const QString path = PagePath(kind, groupware, parameter);
    if (path.isEmpty())
        return {};
    QString text = webBase + path + Encoded(key);
    // The colleague keys are joined first and then encoded, so their commas reach the server as
    // "%2C".
    if (!colleagues.isEmpty())
        text += QStringLiteral("&pkey=") + Encoded(colleagues.join(QLatin1Char(',')));
    // StrictMode makes a malformed address invalid instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    return IsWebAddress(url) ? url : QUrl();
}

QUrl CGroupwareLinks::MailTemplateUrl(const QString& templ, const QString& loginId, const QString& password)
{
    QString text = templ.trimmed();
    // Both placeholders match in any case; a password containing '&' or '#' is encoded and stays
    // one value.
    text.replace(QLatin1String("%messengerid%"), Encoded(loginId), Qt::CaseInsensitive);
    text.replace(QLatin1String("%messengerpass%"), Encoded(password), Qt::CaseInsensitive);
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    return IsWebAddress(url) ? url : QUrl();
}

QString CGroupwareLinks::LeavingAnswerKey(QByteArrayView answer)
{
    const QString rest = Rest(answer);
    if (rest == QLatin1String("1}"))
        return QStringLiteral("PUNCH_OUTCHECK");
    if (rest == QLatin1String("-3}"))
        return QStringLiteral("PUNCH_INOUTEMPTY");
    if (rest == QLatin1String("-2}"))
        return QStringLiteral("PUNCH_OUTCKECKALREADY");
    // Unlike arrival, an unknown leaving answer still names a message to show.
    return QStringLiteral("PUNCH_OUTPROBLEM");
}

QString CGroupwareLinks::ArrivalAnswerKey(QByteArrayView answer)
{
    const QString rest = Rest(answer);
    // A success may also carry more text after "1,".
    if (rest == QLatin1String("1}") || rest.startsWith(QLatin1String("1,")))
        return QStringLiteral("PUNCH_INCHECK");
    if (rest == QLatin1String("-2}"))
        return QStringLiteral("PUNCH_INCKECKALREADY");
    if (rest == QLatin1String("-3}"))
        return QStringLiteral("PUNCH_OUTCKECKALREADY");
    return {};
}

int CGroupwareLinks::CounterOfUpdate(int update)
{
    static constexpr int kCounters[] = {1, 2, 3, 6, 4, 7, 5};
    // Example: update 3 gives 6; a negative identifier, or one of 7 or more, gives 0.
    return update >= 0 && update < int(std::size(kCounters)) ? kCounters[update] : 0;
}
