/*
 * Keeps user data private on disk: folders are made owner-only, files are written owner-only
 * through a temporary file that is renamed over the target, and reads stop at a byte limit. Every
 * function takes an optional error string, which SetError fills only when it is non-null.
 */
#include "CPrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
constexpr QFile::Permissions kOwnerRw = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerRwx = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}
} // namespace

// mkpath also creates missing parents, but permissions are set on the last folder only, and set
// even when it already existed.
bool CPrivateFiles::EnsurePrivateDir(const QString& path)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, kOwnerRwx);
}

bool CPrivateFiles::WriteFileAtomic(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString tmpPath = path + QStringLiteral(".tmp");
    // A stale .tmp left by an earlier run is removed first, so open always starts a new file.
    QFile::remove(tmpPath);
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerRw)) {
        SetError(error, tmp.errorString());
        return false;
    }
    // open() only applies the permissions to a new file; make sure of them anyway.
    tmp.setPermissions(kOwnerRw);
    if (tmp.write(bytes) != bytes.size() || !tmp.flush()) {
        SetError(error, tmp.errorString());
        tmp.close();
        QFile::remove(tmpPath);
        return false;
    }
    // fsync puts the bytes on disk before the rename, so the name never points at a file whose
    // data was not yet written.
    if (::fsync(tmp.handle()) != 0) {
        SetError(error, QString::fromLocal8Bit(std::strerror(errno)));
        tmp.close();
        QFile::remove(tmpPath);
        return false;
    }
    tmp.close();
    // On POSIX rename replaces the target in one step, so readers see either the old file or the
    // new one. When it fails, the target is left as it was.
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(path).constData()) != 0) {
        SetError(error, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(tmpPath);
        return false;
    }
    return true;
}

bool CPrivateFiles::ReadFileLimited(const QString& path, qint64 maxBytes, QByteArray& out, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    // Checking the size first avoids reading a large file only to reject it.
    if (size > maxBytes) {
        SetError(error, QStringLiteral("file too large (%1 bytes)").arg(size));
        return false;
    }
    // Read one byte past the limit so a file that grows while we read is still caught.
    out = file.read(maxBytes + 1);
    if (out.size() > maxBytes) {
        out.clear();
        SetError(error, QStringLiteral("file too large"));
        return false;
    }
    return true;
}
