#pragma once

#include "EJob.h"
#include "SAlarmRecords.h"
#include "SChatRecords.h"
#include "SFileRecords.h"
#include "SGuestRecords.h"
#include "SUserRecords.h"

#include <QString>

#include <variant>

namespace COM_TXT {

// One received message as the protocol read it: its job code, the operation element
// ("LIVE", "MSG"...) and the record of what it carries. Nothing has been applied yet.
using SRecord =
    std::variant<std::monostate, SLoginResult, SDeviceQuestion, SReloginResult, SUserListPart,
                 SPresenceChange, SPasswordResult, SWebLoginKey, SCloseOrder, SNicknameChange, SFolderCreated,
                 SFolderUsersAdded, SPushAlwaysResult, SStatusList, SCompanyChanges, SMemoRecord, SDocNotices,
                 SSipSignal, SRoomCreated, SRoomInvited, SRoomMembers, SChatMessage, STypingNotice, SRoomLeft,
                 SRoomList, STalkPage, SReadMark, SRemoteSupport, SRoomRenamed, SFileItem, SFileWant,
                 SGuestAdded, SGuestList, SGuestRoomTaken, SGuestRoomOpened>;

struct SParsedMessage
{
    EJob job = EJob::None;
    QString operation;
    SRecord record;

    template <class T> const T* As() const { return std::get_if<T>(&record); }
    template <class T> T* As() { return std::get_if<T>(&record); }
};

} // namespace COM_TXT
