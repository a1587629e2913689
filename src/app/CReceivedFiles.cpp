/*
 * Turns a folder setting, a sender's name and a name offered by another user into the local path
 * for a received file. BaseFolder picks and makes the folder, and FolderFor optionally adds the
 * sender's own folder below it. SafeLocalName reduces the offered name to a plain file name, and
 * LocalPath and FreeLocalPath join folder and name, returning the path only when InsideFolder
 * finds it directly in that folder.
 */
#include "CReceivedFiles.h"

#include "CFileDownload.h"
#include "CMemoReading.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool InsideFolder(const QString& folder, const QString& path)
{
    // Both paths are made absolute and cleaned, so "a/./b" and "a/b" compare equal. The file must
    // lie directly in the folder, not below it, and a last part of "." or ".." would name the
    // folder or its parent.
    const QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QFileInfo file(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return file.absolutePath() == dir && file.fileName() != u"." && file.fileName() != u"..";
}

} // namespace

QString CReceivedFiles::DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString CReceivedFiles::BaseFolder(const QString& configured, const QString& documents)
{
    // A lone "\" is refused, as is a configured path that is not an existing folder. Both fall
    // back to the documents folder.
    if (!configured.isEmpty() && configured != u"\\" && QFileInfo(configured).isDir())
        return QDir::cleanPath(configured);
    const QString folder = QDir::cleanPath(documents + QStringLiteral("/Messenger/Received File"));
    // Made here so that the first download does not fail for a folder nobody made.
    QDir().mkpath(folder);
    return folder;
}

QString CReceivedFiles::SenderFolderName(const QString& senderName)
{
    QString name;
    name.reserve(senderName.size());
    for (const QChar c : senderName) {
        const bool reserved = QStringView(u"/\\:*?\"<>|").contains(c);
        // A NUL would cut the path short when it reaches the system.
        name.append(reserved || c.category() == QChar::Other_Control ? QChar(u'_') : c);
    }
    // Example: "a/b" becomes "a_b", while ".." gives empty, so FolderFor keeps the base folder.
    if (name == u"." || name == u"..")
        return {};
    return name;
}

QString CReceivedFiles::FolderFor(const QString& base, const QString& senderName, bool perSender,
                                  QString* error)
{
    QString folder = QDir::cleanPath(base);
    if (perSender) {
        const QString sender = SenderFolderName(senderName);
        if (!sender.isEmpty())
            folder += u'/' + sender;
    }
    // An existing folder is used as it is. Only a missing one is made, including any missing
    // parents.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        if (error)
            *error = QCoreApplication::translate("CReceivedFiles", "Could not make the folder \"%1\".")
                         .arg(QDir::toNativeSeparators(folder));
        return {};
    }
    return folder;
}

QString CReceivedFiles::SafeLocalName(const QString& offeredName)
{
    // Separators, control characters and leading dots go first; what is left is then
    // shortened like any downloaded name.
    return CFileDownload::SafeFileName(CMemoReading::SafeAttachmentName(offeredName), QStringLiteral("file"));
}

QString CReceivedFiles::LocalPath(const QString& folder, const QString& offeredName)
{
    const QString path = QDir(folder).filePath(SafeLocalName(offeredName));
    // The empty string on failure is what callers check for, never an unchecked path.
    return InsideFolder(folder, path) ? path : QString();
}

QString CReceivedFiles::FreeLocalPath(const QString& folder, const QString& offeredName)
{
    const QString path = CFileDownload::FreePath(folder, SafeLocalName(offeredName));
    // FreePath may give no path at all, and that case stays empty as well.
    return !path.isEmpty() && InsideFolder(folder, path) ? path : QString();
}
