#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace SRV {

// A PKZIP archive of one deflated member, built in memory: what the client's
// "<ZIP>" frames carry (member "s.txt").
QByteArray MakeZipArchive(const QByteArray& memberName, QByteArrayView data);

} // namespace SRV
