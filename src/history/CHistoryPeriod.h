#pragma once

#include <QDate>
#include <QDateTime>

// The periods the history browser offers: the last week, the current month's length,
// and the lengths of the three or six months before the current one, counted back
// from now in whole days of seconds.
class CHistoryPeriod
{
public:
    enum EChoice
    {
        kWeek = 0,
        kMonth = 1,
        kThreeMonths = 2,
        kSixMonths = 3,
    };

    // Days of a month (1-12) of a year: February has 29 when the year is divisible by
    // 4 and not by 100, or by 400.
    static int MonthDays(int year, int month);
    // Seconds the choice reaches back from a moment on `today`; -1 for a choice that
    // is none of the four.
    static qint64 Seconds(int choice, const QDate& today);
    // now minus Seconds(choice, now's date); invalid for an unknown choice.
    static QDateTime Start(int choice, const QDateTime& now);
};
