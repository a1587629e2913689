#pragma once

#include "IRoomWindow.h"

#include "protocol/SChatRecords.h"

class CDirectory;
class CLangTable;

// Turns a history page as the server sent it into the rows a room shows: names and
// notices from the directory and the language, the own user's read state, the font
// parts; rows the room must not show are left out.
class CHistoryPageReader
{
public:
    // referenceTime: a received file with this time is already shown.
    static SHistoryPage Read(const COM_TXT::STalkPage& page, const CDirectory& directory,
                             const QString& ownKey, const CLangTable& lang, qint64 referenceTime);
};
