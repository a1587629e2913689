#include "CHistoryPageReader.h"

#include "directory/CDirectory.h"
#include "protocol/ProtocolNumbers.h"
#include "resources/CLangTable.h"

SHistoryPage CHistoryPageReader::Read(const COM_TXT::STalkPage& page, const CDirectory& directory,
                                      const QString& ownKey, const CLangTable& lang, qint64 referenceTime)
{
    using EKind = COM_TXT::STalkRow::EKind;
    SHistoryPage out;
    out.roomKey = page.ROOMKEY;
    out.talkCount = page.TALKCOUNT;
    out.ascending = page.ascending;
    out.noMoreData = page.noTalkData;
    for (const COM_TXT::STalkRow& in : page.rows) {
        SHistoryRow row;
        row.userKey = in.userKey;
        row.time = in.TIME;
        row.timeValue = ProtocolNumber64(in.TIME);
        row.number = in.NUMBER;
        row.numberValue = ProtocolNumber64(in.NUMBER);
        switch (in.kind) {
        case EKind::RoomIn:
        case EKind::RoomOut: {
            const bool cameIn = in.kind == EKind::RoomIn;
            row.kind = cameIn ? SHistoryRow::EKind::RoomIn : SHistoryRow::EKind::RoomOut;
            const TreeCtrlItem* user = directory.FindUser(in.userKey);
            row.text = (user ? user->NAME : QString()) +
                       lang.Text(cameIn ? QStringLiteral("CHAT_ROOMIN") : QStringLiteral("CHAT_ROOMOUT"));
            break;
        }
        case EKind::FileSend:
        case EKind::FileRev:
            if (in.kind == EKind::FileRev && row.timeValue == referenceTime)
                continue; // already shown
            row.kind =
                in.kind == EKind::FileSend ? SHistoryRow::EKind::FileSend : SHistoryRow::EKind::FileRev;
            row.fileName = in.FILENAME;
            row.fileSize = in.fileSize;
            row.fileKey = in.FILEKEY;
            row.ip = in.IP;
            row.port = in.PORT;
            row.thumbnail = in.THUMBNAIL;
            break;
        case EKind::Talk: {
            if (!directory.FindUser(in.userKey))
                continue; // a sender the directory does not know is not shown
            row.kind = SHistoryRow::EKind::Talk;
            row.readed = in.READED;
            for (const QString& key : in.unreaded) {
                if (!ownKey.isEmpty() && key == ownKey)
                    row.unreadByMe = true;
                else
                    row.unreadBy << key;
            }
            const SChatFont font = SChatFont::Parse(in.FONT);
            row.fontFace = font.face;
            row.fontSize = font.size;
            row.fontColour = font.colour;
            row.text = in.text;
            break;
        }
        }
        out.rows.append(row);
    }
    return out;
}
