#pragma once

#include <QByteArray>
#include <QString>

namespace COM_SOCKET {

// One received frame, queued for the connection's owner: the decoded XML text,
// and for picture, drawing, compressed and raw frames the frame's bytes as well.
struct SData
{
    QString strText;
    QByteArray binary; // empty when the frame has no binary block

    int BinaryLength() const { return int(binary.size()); }
};

} // namespace COM_SOCKET
