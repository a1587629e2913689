#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>

// A test CA and server certificates signed by it, made by the openssl command line
// once per test run: "loopback" for 127.0.0.1 and localhost, "elsewhere" for a name
// that is not ours.
class TestPki
{
public:
    TestPki();
    bool Ok() const { return m_bOk; }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QList<QSslCertificate> Ca() const;
    QSslCertificate Certificate(const QString& leaf) const;
    // A server configuration presenting the leaf's certificate and key.
    QSslConfiguration ServerConfiguration(const QString& leaf) const;

private:
    bool Run(const QStringList& args);
    bool Leaf(const QString& name, const QString& altNames);

    QTemporaryDir m_dir;
    bool m_bOk = false;
};

// The run's one set of certificates.
TestPki& Pki();
