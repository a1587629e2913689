#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class CListTalkBox;

// HRlist.dat: the talk list carried from one run to the next, so the server only has
// to send the rooms that changed since the saved status time. Little-endian:
//   int32 version (7), string domain, string user ID, string status time,
//   int32 count, count room records of 13 strings and an int32 unread count.
// A string is 0xFF, the 16-bit 0xFFFE, the length in UTF-16 units (a byte below 0xFF;
// else 0xFF and 16 bits below 0xFFFE; else 0xFFFF and 32 bits) and the units.
class CTalkListFile
{
public:
    static constexpr qint32 kVersion = 7;
    // A talk list of this size is far beyond any real one; a bigger file is not ours.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    struct SRecord
    {
        QString GUESTCHAT, LIVECHAT, STATUSTIME, IREAD, LAST_MESSAGE_NUMBER, LASTTIME, MSG, ROOMKEY, ALIAS,
            TYPE, members, USERKEY, NAME;
        qint32 unreadCount = 0;
    };
    struct SContents
    {
        qint32 version = 0;
        QString domain;
        QString userId;
        QString statusTime;
        QList<SRecord> rooms;
    };

    enum class EParse
    {
        Ok,
        Empty,
        WrongVersion,
        Corrupt, // truncated, or a count or length the file cannot hold
    };
    // Reads the whole layout; never reads past the end, whatever the counts say.
    static EParse Parse(const QByteArray& bytes, SContents& out);
    static QByteArray Serialize(const SContents& contents);

    enum class ELoad
    {
        Missing,   // no file, or an empty one
        Loaded,    // the rooms are in the list
        OtherUser, // written for another login: nothing loaded
        Discarded, // another version or a damaged file: kept as <path>.bad, status time cleared
    };
    // After login, before the first room list is asked for.
    static ELoad Load(const QString& path, CListTalkBox& list, const QString& domain, const QString& userId);
    // When the main pane goes; nothing is written for an empty list.
    static bool Save(const QString& path, const CListTalkBox& list, const QString& domain,
                     const QString& userId);
    // What Save writes.
    static SContents Collect(const CListTalkBox& list, const QString& domain, const QString& userId);
};
