#pragma once

#include <QByteArray>
#include <QString>

namespace SRV {

// Stored form: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". The count travels
// with the hash, so a generated company can use a small one and the sample a larger one.
QString MakePasswordHash(const QString& password, int iterations, const QByteArray& salt = {});
// Constant-time comparison of the derived key; false for any stored text not in the form above.
bool VerifyPassword(const QString& password, const QString& stored);

// Random bytes from OpenSSL, as lower-case hex (keys handed to clients).
QString RandomHex(int bytes);

} // namespace SRV
