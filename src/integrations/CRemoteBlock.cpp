/*
 * Builds the fixed record a sharing program reads and copies it into the user's shared memory
 * block. Record makes the bytes without touching memory, so tests can compare it with what Bytes
 * returns after WriteRecord.
 */
#include "CRemoteBlock.h"

#include <QtEndian>

#include <cstring>

CRemoteBlock::CRemoteBlock(const QString& name)
    : m_memory(name.isEmpty() ? CPrivateSharedMemory::UserScopedName(kBaseName) : name, kSize)
{}

QByteArray CRemoteBlock::Record(quint32 windowId, const QString& ownKey)
{
    // The buffer starts all zero, which leaves bytes 4 to 7 and the padding after the key zero.
    QByteArray record(kRecordSize, '\0');
    qToLittleEndian<quint32>(windowId, record.data());
    // Cut by characters, never inside one; 50 characters of UTF-8 fit the 200 bytes.
    QString key = ownKey;
    if (key.size() > kMaxKeyChars) {
        qsizetype cut = kMaxKeyChars;
        // A high surrogate as the 50th character starts a pair, so the cut falls at 49 and the
        // pair is not split.
        if (key.at(cut - 1).isHighSurrogate())
            --cut;
        key.truncate(cut);
    }
    const QByteArray text = key.toUtf8();
    std::memcpy(record.data() + kKeyOffset, text.constData(), size_t(text.size()));
    return record;
}

void CRemoteBlock::WriteRecord(quint32 windowId, const QString& ownKey)
{
    // A block that could not be opened is left unwritten, without an error.
    if (!m_memory.IsOpen())
        return;
    const QByteArray record = Record(windowId, ownKey);
    std::memcpy(m_memory.Data(), record.constData(), kRecordSize);
}

QByteArray CRemoteBlock::Bytes() const
{
    return m_memory.IsOpen() ? QByteArray(reinterpret_cast<const char*>(m_memory.Data()), kSize)
                             : QByteArray();
}
