#pragma once

#include <QByteArray>

// Test file contents that are not a repeating short pattern (xorshift bytes), so a piece
// sent twice, skipped or taken from the wrong offset shows up as a mismatch. Different
// seeds give different contents.
inline QByteArray Payload(qsizetype size, quint32 seed = 2463534242u)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xff);
    }
    return bytes;
}
