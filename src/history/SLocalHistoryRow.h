#pragma once

#include <QList>
#include <QString>

// One hit of a local history search, as the result list shows it.
struct SLocalHistoryRow
{
    QString names;   // the participants, separated by ","
    QString preview; // one line of the conversation
    QString time;    // "YYYY-MM-DD hh:mm:ss"
    QString mark;    // where it came from: "U" (the Unicode tables)

    bool operator==(const SLocalHistoryRow&) const = default;
};

using SLocalHistoryRows = QList<SLocalHistoryRow>;
