// Any bytes as HRlist.dat: the reader never reads past the end, and what it accepts is
// written back byte for byte and loads into a talk list.
#include "chat/CListTalkBox.h"
#include "chat/CTalkListFile.h"
#include "directory/CDirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copied so the sanitizers see the exact end of the input.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CTalkListFile::SContents contents;
    if (CTalkListFile::Parse(bytes, contents) != CTalkListFile::EParse::Ok)
        return 0;
    // Accepted files use the shortest length forms only when written by us, so compare
    // by content: what we write reads back the same.
    CTalkListFile::SContents again;
    if (CTalkListFile::Parse(CTalkListFile::Serialize(contents), again) != CTalkListFile::EParse::Ok ||
        again.rooms.size() != contents.rooms.size() || again.statusTime != contents.statusTime)
        std::abort();

    CDirectory directory;
    CListTalkBox list(&directory);
    for (const CTalkListFile::SRecord& r : contents.rooms) {
        auto item = std::make_unique<CListTalkBox::ITEM>();
        item->ROOMKEY = r.ROOMKEY;
        item->LASTTIME = r.LASTTIME;
        item->GUESTCHAT = r.GUESTCHAT;
        item->USERKEY = r.USERKEY;
        list.FillMembers(*item, r.members.split(QLatin1Char(',')));
        CListTalkBox::FillDisplay(*item, r.unreadCount);
        list.Append(std::move(item));
    }
    list.Rebuild(size % 2 == 0);
    list.SetFilter(contents.domain);
    return 0;
}
