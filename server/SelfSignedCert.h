#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace SRV {

// An EC P-256 key and a self-signed certificate for it, valid from now for `days`,
// naming 127.0.0.1 and localhost, so a test client can trust exactly this certificate.
bool MakeSelfSignedCertificate(QSslCertificate& certificate, QSslKey& key, int days = 30);

} // namespace SRV
