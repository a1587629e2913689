#pragma once

#include "chat/CChatRoom.h"

#include <QObject>

#include <memory>
#include <vector>

// The rooms a session keeps: each stays in `rooms` until it closes, and goes once the
// message at hand has been handled (its handler may still be on the stack). Returns the
// room, now owned by `rooms`.
CChatRoom* KeepRoom(QObject* owner, std::vector<std::unique_ptr<CChatRoom>>& rooms,
                    std::unique_ptr<CChatRoom> room, int readCheckMs);
