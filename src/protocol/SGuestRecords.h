#pragma once

#include <QList>
#include <QString>

// The records of category GUEST: a visitor without an account waits for staff, and a
// staff member takes him into a room.
namespace COM_TXT {

// GUEST/GUESTADDRESULT: the visitor is on the server's waiting list under this key. An
// empty key means the server did not take him (it decides about the name).
struct SGuestAdded
{
    QString KEY;
};

// One waiting visitor of GUEST/GUESTLISTRESULT. Name and key stay apart: a name may
// hold any character, "|" too.
struct SGuestEntry
{
    QString NAME;
    QString KEY;

    bool operator==(const SGuestEntry&) const = default;
};

// GUEST/GUESTLISTRESULT: the waiting visitors, in the server's order.
struct SGuestList
{
    QList<SGuestEntry> guests;
};

// GUEST/GUESTROOMRESULTA: the answer to the staff member who asked for a visitor.
struct SGuestRoomTaken
{
    QString ROOMKEY;
    QString GUESTKEY;
    QString GUESTNAME;
    QString RESULT;

    // The room was made ("Y"); anything else: the visitor was taken by someone else,
    // or is gone.
    bool Made() const { return RESULT == u"Y"; }
};

// GUEST/GUESTROOMRESULTG: the visitor's side, the room a staff member opened with him.
struct SGuestRoomOpened
{
    QString ROOMKEY;
    QString USERKEY;  // the staff member
    QString USERNAME; // his name
};

} // namespace COM_TXT
