#pragma once

#include <QString>

// Where files received in chat rooms are stored and under which local names. An offered
// name comes from another user and is never trusted as a path: only a plain name is
// kept, and the final path is checked to lie inside the folder.
class CReceivedFiles
{
public:
    // The configured folder when it is set, not "\" and an existing folder; otherwise
    // documents + "/Messenger/Received File", made when missing. documents is the
    // user's documents folder unless a caller (a test) names another.
    static QString BaseFolder(const QString& configured, const QString& documents = DocumentsFolder());
    static QString DocumentsFolder();

    // A sender's display name as a folder name: each of / \ : * ? " < > | and every
    // control character becomes "_". Empty when nothing is left or the result is "."
    // or "..", which would name this folder or the one above.
    static QString SenderFolderName(const QString& senderName);

    // The folder a sender's file goes to: base, or with perSender the sender's folder
    // below it, made when missing (base itself when the sender's name makes no folder
    // name). Empty, with the reason in error, when the folder cannot be made.
    static QString FolderFor(const QString& base, const QString& senderName, bool perSender,
                             QString* error = nullptr);

    // The offered name as a plain local name: the part after the last separator, with
    // control characters (NUL included) and leading dots removed, shortened to fit a
    // file name; "file" when nothing is left.
    static QString SafeLocalName(const QString& offeredName);

    // folder + the safe name; empty if that path would not lie directly in folder.
    static QString LocalPath(const QString& folder, const QString& offeredName);

    // LocalPath, or the first free "name(n).ext" (n = 1, 2, ...) when the name is taken
    // (a file, a link, or a download of it in progress). Empty when no number is left.
    static QString FreeLocalPath(const QString& folder, const QString& offeredName);
};
