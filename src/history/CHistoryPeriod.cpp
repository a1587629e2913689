/*
 * Converts a period choice of the history browser into a span of seconds and a start time. Start
 * takes now's date, asks Seconds for the span and subtracts it. The month lengths come from
 * MonthDays, and the three- and six-month choices step back over year ends.
 */
#include "CHistoryPeriod.h"

namespace {

constexpr qint64 kDaySeconds = 86400;
constexpr qint64 kWeekSeconds = 604800;

// Days of the `count` months before the month of `today` (December of the year
// before comes after January).
qint64 DaysOfMonthsBefore(const QDate& today, int count)
{
    int year = today.year();
    int month = today.month();
    qint64 days = 0;
    for (int i = 0; i < count; ++i) {
        // With today in February 2024 and count 3 this sums January 2024 (31), December 2023 (31)
        // and November 2023 (30), 92 days.
        if (--month == 0) {
            month = 12;
            --year;
        }
        days += CHistoryPeriod::MonthDays(year, month);
    }
    return days;
}

} // namespace

int CHistoryPeriod::MonthDays(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return kDays[month - 1];
}

qint64 CHistoryPeriod::Seconds(int choice, const QDate& today)
{
    switch (choice) {
    case kWeek:
        return kWeekSeconds;
    case kMonth:
        // A date in February 2023 gives 28 days, 2419200 seconds.
        return MonthDays(today.year(), today.month()) * kDaySeconds;
    case kThreeMonths:
        return DaysOfMonthsBefore(today, 3) * kDaySeconds;
    case kSixMonths:
        return DaysOfMonthsBefore(today, 6) * kDaySeconds;
    default:
        return -1;
    }
}

QDateTime CHistoryPeriod::Start(int choice, const QDateTime& now)
{
    const qint64 seconds = Seconds(choice, now.date());
    return seconds < 0 ? QDateTime() : now.addSecs(-seconds);
}
