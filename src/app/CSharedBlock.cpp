/*
 * Writes the login details into the shared block at the header's offsets and wipes the password
 * field on request; without mapped memory, Fill and ClearPassword do nothing and Bytes is empty.
 */
#include "CSharedBlock.h"

#include "protocol/ProtocolNumbers.h"

#include <QtEndian>

#include <cstring>

namespace {

// Zeroes the field, then copies at most width/2 UTF-16 units little-endian: 200 characters in a
// 256-byte field keep the first 128, with no NUL after them.
void PutText(unsigned char* field, int width, const QString& text)
{
    std::memset(field, 0, size_t(width));
    const qsizetype units = qMin<qsizetype>(text.size(), width / 2);
    for (qsizetype i = 0; i < units; ++i)
        qToLittleEndian<quint16>(text[i].unicode(), field + 2 * i);
}

} // namespace

CSharedBlock::CSharedBlock(const QString& name)
    : m_memory(name.isEmpty() ? CPrivateSharedMemory::UserScopedName(kBaseName) : name, kSize),
      m_pBlock(m_memory.Data())
{}

void CSharedBlock::Fill(const QString& idAtDomain, const QString& password, const QString& host,
                        const QString& ownKey)
{
    if (!m_pBlock)
        return;
    std::memset(m_pBlock, 0, kSize);
    PutText(m_pBlock, 256, idAtDomain);
    PutText(m_pBlock + 256, 256, password);
    PutText(m_pBlock + 512, 256, host);
    qToLittleEndian<quint32>(0, m_pBlock + 768);
    qToLittleEndian<quint32>(m_nWindowId, m_pBlock + 772);
    qToLittleEndian<qint32>(ProtocolNumber(ownKey), m_pBlock + 776);
}

void CSharedBlock::ClearPassword()
{
    if (m_pBlock)
        std::memset(m_pBlock + 256, 0, 256);
}

QByteArray CSharedBlock::Bytes() const
{
    return m_pBlock ? QByteArray(reinterpret_cast<const char*>(m_pBlock), kSize) : QByteArray();
}
