#pragma once

#include <QByteArray>
#include <QString>

// Files under Documents/Messenger hold the user's own data (settings, talk list,
// history): folders are created 0700 and files written 0600, and a file is
// replaced atomically so a crash mid-write never leaves half a file behind.
class CPrivateFiles
{
public:
    // Creates the folder (and its parents) when missing and sets it to 0700.
    static bool EnsurePrivateDir(const QString& path);

    // Writes bytes to path.tmp (0600), flushes it to disk and renames it over path.
    static bool WriteFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);

    // Reads a whole file, refusing files larger than maxBytes. Returns false when the
    // file cannot be opened or is too large.
    static bool ReadFileLimited(const QString& path, qint64 maxBytes, QByteArray& out,
                                QString* error = nullptr);
};
