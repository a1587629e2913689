/*
 * Builds a throwaway certificate authority and two server certificates for TLS tests by running
 * the openssl command in a temporary folder. The constructor makes the CA first, then each leaf
 * from a key request signed by that CA. The first failing step ends the chain and leaves Ok()
 * false. The accessors read the files back, and Pki() shares one instance across the run.
 */
#include "TestPki.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>

TestPki::TestPki()
{
    m_bOk =
        Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/O=Orbelin Test/CN=Orbelin Test CA"}) &&
        Leaf(QStringLiteral("loopback"), QStringLiteral("IP:127.0.0.1,DNS:localhost")) &&
        Leaf(QStringLiteral("elsewhere"), QStringLiteral("DNS:chat.elsewhere.example"));
}

bool TestPki::Run(const QStringList& args)
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"), args);
    // Succeeds only if openssl finished within a minute, exited normally and returned 0. A program
    // that never starts also fails here.
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

bool TestPki::Leaf(const QString& name, const QString& altNames)
{
    QFile ext(Path(name + QStringLiteral(".ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // Limits the leaf to server use, marks it as no CA, and binds it to the given names.
    ext.write(QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
                  .arg(altNames)
                  .toUtf8());
    ext.close();
    return Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                name + ".key", "-out", name + ".csr", "-subj", "/O=Orbelin Test/CN=" + name}) &&
           Run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"});
}

QList<QSslCertificate> TestPki::Ca() const
{
    return QSslCertificate::fromPath(Path(QStringLiteral("ca.pem")));
}

QSslCertificate TestPki::Certificate(const QString& leaf) const
{
    // Returns an empty certificate when the file is missing or cannot be read.
    return QSslCertificate::fromPath(Path(leaf + QStringLiteral(".pem"))).value(0);
}

QSslConfiguration TestPki::ServerConfiguration(const QString& leaf) const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(Certificate(leaf));
    QFile keyFile(Path(leaf + QStringLiteral(".key")));
    keyFile.open(QIODevice::ReadOnly);
    config.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    // The server never asks the client for a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

TestPki& Pki()
{
    // Built on first use, so openssl runs only when a test asks for certificates.
    static TestPki pki;
    return pki;
}
