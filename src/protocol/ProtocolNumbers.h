#pragma once

#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <algorithm>
#include <climits>

// A 64-bit number field (times in milliseconds, message numbers): read like
// ProtocolNumber, saturating at the 64-bit range. Message numbers are compared with
// this value but always sent back as the text they arrived as, so a server that
// numbers its messages in a way we do not expect still gets its own text echoed.
inline qint64 ProtocolNumber64(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    quint64 value = 0;
    constexpr quint64 kMax = quint64(LLONG_MAX);
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const unsigned digit = text[i].unicode() - u'0';
        if (value > (kMax - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -qint64(value) : qint64(value);
}

// A number field of a message: optional leading white space and sign, then the
// leading decimal digits; anything else (or nothing) gives 0. Values beyond the
// 32-bit range saturate instead of wrapping.
inline int ProtocolNumber(QStringView text)
{
    return int(std::clamp<qint64>(ProtocolNumber64(text), INT_MIN, INT_MAX));
}

// COUNT of a presence or attendance list: empty means the default cap of 10,000
// entries; a negative count means none.
inline int ProtocolListCount(QStringView count)
{
    return count.isEmpty() ? 10000 : qMax(0, ProtocolNumber(count));
}

// Fields of a comma-separated list, from the first up to the first empty one.
inline QStringList LeadingFields(const QString& text)
{
    QStringList fields;
    for (const QString& field : text.split(QLatin1Char(','))) {
        if (field.isEmpty())
            break;
        fields << field;
    }
    return fields;
}
