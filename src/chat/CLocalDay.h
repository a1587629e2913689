#pragma once

#include <QDate>
#include <QTimeZone>
#include <QtGlobal>

// The one day rule of conversations: the local calendar day of a time, year
// included (the same date of another year is another day). A room and its
// transcript start a new day with a date line by this rule.
class CLocalDay
{
public:
    struct SSpan
    {
        QDate date;
        qint64 from = 1; // local midnight, milliseconds since 1970
        qint64 to = 0;   // the next local midnight
    };

    // The zone of the machine, read once: converting through the C library's local
    // time reads the zone file again for every conversion.
    static const QTimeZone& Zone();
    // The day of a time with its bounds (valid until the next call on this thread).
    static const SSpan& SpanOf(qint64 ms);
    static QDate Of(qint64 ms) { return SpanOf(ms).date; }
    static bool Same(qint64 a, qint64 b) { return Of(a) == Of(b); }
};
