#include "CLocalDay.h"

#include <QDateTime>

const QTimeZone& CLocalDay::Zone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

const CLocalDay::SSpan& CLocalDay::SpanOf(qint64 ms)
{
    // Messages come in runs of one day: the bounds of the last day asked are kept,
    // and a time inside them needs no conversion.
    static thread_local SSpan day;
    if (ms >= day.from && ms < day.to)
        return day;
    day.date = QDateTime::fromMSecsSinceEpoch(ms, Zone()).date();
    day.from = QDateTime(day.date, QTime(0, 0), Zone()).toMSecsSinceEpoch();
    day.to = QDateTime(day.date.addDays(1), QTime(0, 0), Zone()).toMSecsSinceEpoch();
    if (ms < day.from || ms >= day.to) // a day that begins in a gap of the clock
        day.from = day.to = ms;
    return day;
}
