#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh temporary folder per test, with small helpers to put files into it.
class TestDir
{
public:
    TestDir();
    QString Path(const QString& name = {}) const;
    QString Write(const QString& name, const QByteArray& bytes) const;
    static QByteArray Read(const QString& path);

private:
    QTemporaryDir m_dir;
};

// Reads a file from tests/fixtures.
QByteArray Fixture(const QString& relativePath);
