// The handler of category GUEST: the visitor's place on the waiting list, the list of
// waiting visitors for staff, and the room a staff member opens with a visitor (both
// sides).
#include "CXmlWork.h"

namespace COM_TXT {

SParsedMessage CXmlWork::ParseGuest()
{
    if (!IntoElem() || !FindElem())
        return {};
    const QString op = GetTagName();
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };

    if (op == u"GUESTADDRESULT")
        return {EJob::GuestAdd, {}, SGuestAdded{field("KEY")}};
    if (op == u"GUESTLISTRESULT") {
        SGuestList list;
        if (IntoElem()) {
            while (FindElem()) {
                if (GetTagName() == u"GUESTITEM")
                    list.guests.append({field("NAME"), field("KEY")});
            }
            OutOfElem();
        }
        return {EJob::GuestList, {}, std::move(list)};
    }
    if (op == u"GUESTROOMRESULTA")
        return {EJob::GuestRoomTaken,
                {},
                SGuestRoomTaken{field("ROOMKEY"), field("GUESTKEY"), field("GUESTNAME"), field("RESULT")}};
    if (op == u"GUESTROOMRESULTG")
        return {EJob::GuestRoomOpened,
                {},
                SGuestRoomOpened{field("ROOMKEY"), field("USERKEY"), field("USERNAME")}};
    return {};
}

} // namespace COM_TXT
