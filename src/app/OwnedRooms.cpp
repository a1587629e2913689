#include "OwnedRooms.h"

#include <QTimer>

CChatRoom* KeepRoom(QObject* owner, std::vector<std::unique_ptr<CChatRoom>>& rooms,
                    std::unique_ptr<CChatRoom> room, int readCheckMs)
{
    CChatRoom* raw = room.get();
    raw->SetReadCheckInterval(readCheckMs);
    raw->SetOnClosed([owner, &rooms](CChatRoom* closed) {
        QTimer::singleShot(0, owner, [&rooms, closed] {
            std::erase_if(rooms, [closed](const std::unique_ptr<CChatRoom>& r) { return r.get() == closed; });
        });
    });
    rooms.push_back(std::move(room));
    return raw;
}
