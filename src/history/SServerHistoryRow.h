#pragma once

#include <QList>
#include <QString>

// One `row` element of the server's answer, attribute values and text unescaped.
// Search rows carry every field; detail rows (one per message) timestamp, userKey,
// name and the message as text.
struct SHistoryAnswerRow
{
    QString timestamp; // seconds since 1970
    QString roomKey;
    QString userKey; // search: the participants' keys joined by "|"; detail: the writer's
    QString uuid;
    QString name;
    QString roomOne;
    QString text; // search: the preview; detail: the message

    bool operator==(const SHistoryAnswerRow&) const = default;
};

// One hit of a server search, as the result list shows it.
struct SServerHistoryRow
{
    QString participants; // the others' names, separated by ","
    QString preview;
    QString time; // "YYYY-MM-DD hh:mm:ss", local time
    QString mark; // "S"
    QString uuid; // what the detail is asked for with

    bool operator==(const SServerHistoryRow&) const = default;
};

using SServerHistoryRows = QList<SServerHistoryRow>;
