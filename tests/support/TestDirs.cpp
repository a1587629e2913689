/*
 * Gives each test a temporary folder that is removed with the object. It also reads files back,
 * including fixtures from a folder fixed at build time.
 */
#include "TestDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestDir::TestDir() = default;

QString TestDir::Path(const QString& name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

QString TestDir::Write(const QString& name, const QByteArray& bytes) const
{
    const QString path = Path(name);
    // Creates missing parent folders so that nested names work. The path is returned even when the
    // file cannot be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

QByteArray TestDir::Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Fixture(const QString& relativePath)
{
    return TestDir::Read(QStringLiteral(ORB_TEST_FIXTURES "/") + relativePath);
}
