/*
 * Turns a password into the text "pbkdf2-sha256$<count>$<salt hex>$<hash hex>" with
 * PBKDF2-HMAC-SHA256, and checks a password by splitting that text and deriving again with its
 * salt and count. Hashes are always 32 bytes, and random keys come from OpenSSL.
 */
#include "PasswordHash.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace SRV {

namespace {

constexpr int kHashBytes = 32;
// Bounds the work one VerifyPassword call may do. MakePasswordHash does not check it, so a hash
// made with more rounds never verifies.
constexpr int kMaxIterations = 10'000'000;

bool Derive(const QString& password, const QByteArray& salt, int iterations, QByteArray& out)
{
    const QByteArray utf8 = password.toUtf8();
    out.resize(kHashBytes);
    return PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                             reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                             iterations, EVP_sha256(), kHashBytes,
                             reinterpret_cast<unsigned char*>(out.data())) == 1;
}

} // namespace

QString RandomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    // The program stops rather than hand out keys without random bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        qFatal("no random bytes");
    return QString::fromLatin1(raw.toHex());
}

QString MakePasswordHash(const QString& password, int iterations, const QByteArray& salt)
{
    QByteArray useSalt = salt;
    if (useSalt.isEmpty())
        useSalt = QByteArray::fromHex(RandomHex(16).toLatin1());
    QByteArray hash;
    // An empty string means no hash: a count below 1, or a failed derivation.
    if (iterations < 1 || !Derive(password, useSalt, iterations, hash))
        return {};
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(useSalt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool VerifyPassword(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    QByteArray actual;
    // The stored hash must decode to exactly 32 bytes (64 hex digits), or the password is refused.
    if (salt.isEmpty() || expected.size() != kHashBytes || !Derive(password, salt, iterations, actual))
        return false;
    return CRYPTO_memcmp(actual.constData(), expected.constData(), kHashBytes) == 0;
}

} // namespace SRV
