#include "CMemoReading.h"

#include <QRegularExpression>

#include "directory/CDirectory.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace CMemoReading {

namespace {

// A send time longer than this is not one the server writes.
constexpr qsizetype kMaxSendTimeLength = 40;

// The number written by count digits at pos, or -1 when one of them is not a digit.
int Digits(const QString& text, qsizetype pos, int count)
{
    if (pos < 0 || pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

qint64 Bounded(qint64 seconds)
{
    return seconds < 0 || seconds > kLatestSendTime ? 0 : seconds;
}

qint64 DecimalSeconds(const QString& text)
{
    // Digits only: no sign, no exponent, nothing after the number.
    if (text.size() > 19)
        return 0;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    return ok ? Bounded(seconds) : 0;
}

qint64 DateTimeSeconds(const QString& text, const QTimeZone& local)
{
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return 0;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return 0;

    // Fractions of a second, when written, come before the zone.
    qsizetype pos = 19;
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        while (pos < text.size() && text.at(pos).isDigit())
            ++pos;
    }
    if (pos >= text.size()) {
        // No zone: the time of the place the user is in.
        const QDateTime when(date, time, local);
        return when.isValid() ? Bounded(when.toSecsSinceEpoch()) : 0;
    }
    const QChar mark = text.at(pos);
    int offset = 0;
    if (mark == u'Z' && pos + 1 == text.size()) {
        offset = 0;
    } else if (mark == u'+' || mark == u'-') {
        const int hours = Digits(text, pos + 1, 2);
        int minutes = 0;
        const qsizetype rest = text.size() - (pos + 3);
        if (rest == 3 && text.at(pos + 3) == u':')
            minutes = Digits(text, pos + 4, 2);
        else if (rest == 2)
            minutes = Digits(text, pos + 3, 2);
        else if (rest != 0)
            return 0;
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
            return 0;
        offset = (hours * 60 + minutes) * 60 * (mark == u'-' ? -1 : 1);
    } else {
        return 0;
    }
    // The text is the time at UTC + offset: UTC itself is that much earlier.
    const QDateTime utc(date, time, QTimeZone::utc());
    return Bounded(utc.toSecsSinceEpoch() - offset);
}

} // namespace

qint64 SendTimeSeconds(const QString& sendTime, const QTimeZone& local)
{
    const QString text = sendTime.trimmed();
    if (text.isEmpty() || text.size() > kMaxSendTimeLength)
        return 0;
    return text.contains(u'T') ? DateTimeSeconds(text, local) : DecimalSeconds(text);
}

QString FormatTime(qint64 seconds, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(seconds, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Title(const QString& titleText, const QString& sendTime, const QTimeZone& zone)
{
    return QStringLiteral("[") + titleText + QStringLiteral("] ") +
           FormatTime(SendTimeSeconds(sendTime, zone), zone);
}

QString BodyHtml(const COM_TXT::SMemoRecord& memo)
{
    if (memo.TYPE != u"normal")
        return memo.MEMO;
    // Every "&nbsp" of an escaped plain body stands for a space (a typed "&" is already
    // "&amp;"), so each gets its semicolon; a space followed by ";" thus keeps the ";".
    QString html = memo.MEMO;
    html.replace(QLatin1String("&nbsp"), QLatin1String("&nbsp;"));
    // Only non-breaking spaces would let the view break lines inside words: the last
    // space of every run becomes a plain one, so lines break between words and runs of
    // spaces still show in full.
    static const QRegularExpression kRun(QStringLiteral("(?:&nbsp;)+"));
    QString spaced;
    qsizetype at = 0;
    for (auto it = kRun.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch run = it.next();
        spaced += QStringView(html).mid(at, run.capturedStart() - at);
        const qsizetype count = run.capturedLength() / 6;
        spaced += QString(QLatin1String("&nbsp;")).repeated(count - 1) + QLatin1Char(' ');
        at = run.capturedEnd();
    }
    spaced += QStringView(html).mid(at);
    html = spaced;
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(u'\n', QLatin1String("<br>"));
    html.replace(u'\r', QLatin1String("<br>"));
    return html;
}

QString ReplyHtml(const QString& bodyHtml, bool toAll)
{
    static const QString kReply =
        QStringLiteral("<p>&nbsp;</p><p>-----------------------------------------------------</p>");
    static const QString kReplyAll =
        QStringLiteral("<p>&nbsp;</p><p>------------------------------------------------</p>");
    return (toAll ? kReplyAll : kReply) + bodyHtml;
}

QStringList ReplyKeys(const COM_TXT::SMemoRecord& memo, const CDirectory& directory, const QString& ownKey,
                      bool toAll)
{
    QStringList keys;
    if (!memo.USERKEY.isEmpty() && directory.FindUser(memo.USERKEY))
        keys << memo.USERKEY;
    if (!toAll)
        return keys;
    for (const QString& key : memo.ccKeys) {
        if (key.isEmpty() || key == ownKey || key == memo.USERKEY || keys.contains(key))
            continue;
        keys << key;
    }
    return keys;
}

QString SafeAttachmentName(const QString& name)
{
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString clean;
    for (const QChar c : name.mid(cut + 1))
        if (c.category() != QChar::Other_Control)
            clean.append(c);
    // A leading dot would hide the file and ".." would name a folder above.
    qsizetype dots = 0;
    while (dots < clean.size() && clean.at(dots) == u'.')
        ++dots;
    clean.remove(0, dots);
    return clean.trimmed().isEmpty() ? QStringLiteral("file") : clean;
}

QString AttachmentText(const COM_TXT::SMemoAttachment& file)
{
    return file.name + QStringLiteral("(") + file.SIZE + QStringLiteral(")");
}

QUrl DownloadUrl(const QString& webBase, const QString& fileKey)
{
    if (fileKey.isEmpty())
        return {};
    QString base = webBase;
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/ngw/whisper/api/files/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(fileKey)),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return {};
    return url;
}

std::optional<QList<QPair<QByteArray, QByteArray>>> DownloadHeaders(const QString& fileKey,
                                                                    const QString& token)
{
    const auto breaks = [](const QString& text) { return text.contains(u'\r') || text.contains(u'\n'); };
    if (breaks(fileKey) || breaks(token))
        return std::nullopt;
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("ORBELIN_FILEKEY"), fileKey.toUtf8()});
    headers.append({QByteArrayLiteral("Authorization"), "Token api_key='" + token.toUtf8() + "'"});
    return headers;
}

} // namespace CMemoReading
