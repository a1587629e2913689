#pragma once

#include <QString>

// The records of category FILE.
namespace COM_TXT {

// FILE/MFILERES (the server took a file the user offered) and FILE/MFILEREQ (someone
// offers the user a file): one file item of a room's transcript. The job code tells
// which; `received` says the same for whoever holds only the record.
struct SFileItem
{
    bool received = false; // an offer to the user (MFILEREQ)
    QString NAME;          // as the user reads it: offers with URLENCODE "1" arrive decoded
    QString SIZE;          // decimal byte count, as sent
    QString FILEKEY;
    QString SENDER;
    QString RECVER;
    QString ROOMKEY;
    QString PATH; // the server's path of an accepted file
    QString IP;   // where the download of an offer connects
    int PORT = 0;
    QString TIME;
    QString NUMBER; // echoed back as it came
    QString THUMBNAIL;
};

// FILE/MFILEWANT: the server's go-ahead ("1") or refusal for a transfer that waits.
struct SFileWant
{
    QString FILEKEY;
    QString NUMBER;
    QString ROOMKEY;
    QString RESULT;
};

} // namespace COM_TXT
