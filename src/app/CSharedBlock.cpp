#include "CSharedBlock.h"

#include "protocol/ProtocolNumbers.h"
#include "resources/DiagLog.h"

#include <QtEndian>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void PutText(unsigned char* field, int width, const QString& text)
{
    std::memset(field, 0, size_t(width));
    const qsizetype units = qMin<qsizetype>(text.size(), width / 2);
    for (qsizetype i = 0; i < units; ++i)
        qToLittleEndian<quint16>(text[i].unicode(), field + 2 * i);
}

} // namespace

CSharedBlock::CSharedBlock(const QString& name)
    : m_strName(name.isEmpty()
                    ? QStringLiteral("/%1.%2").arg(QLatin1String(kBaseName)).arg(quint32(::getuid()))
                    : name)
{
    const QByteArray path = m_strName.toLocal8Bit();
    // Made for this user only; an object another user planted under the name is refused.
    const int fd = ::shm_open(path.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        DiagLog(QStringLiteral("shared block %1 could not be created").arg(m_strName));
        return;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0 ||
        ::ftruncate(fd, kSize) != 0) {
        DiagLog(QStringLiteral("shared block %1 is not ours alone; not used").arg(m_strName));
        ::close(fd);
        return;
    }
    void* mapped = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return;
    m_pBlock = static_cast<unsigned char*>(mapped);
    std::memset(m_pBlock, 0, kSize);
}

CSharedBlock::~CSharedBlock()
{
    if (!m_pBlock)
        return;
    std::memset(m_pBlock, 0, kSize);
    ::munmap(m_pBlock, kSize);
    ::shm_unlink(m_strName.toLocal8Bit().constData());
}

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
