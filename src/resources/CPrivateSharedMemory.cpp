/*
 * Creates, checks, maps and zeroes a POSIX shared memory block, and on destruction wipes it,
 * unmaps it and removes its name. When any step fails, m_pData stays null: IsOpen reports that,
 * and the destructor then has nothing to undo.
 */
#include "CPrivateSharedMemory.h"

#include "DiagLog.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CPrivateSharedMemory::CPrivateSharedMemory(const QString& name, int size) : m_strName(name), m_nSize(size)
{
    if (size <= 0)
        return;
    const QByteArray path = m_strName.toLocal8Bit();
    // Made for this user only; an object another user planted under the name is refused.
    const int fd = ::shm_open(path.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        DiagLog(QStringLiteral("shared block %1 could not be created").arg(m_strName));
        return;
    }
    struct stat st = {};
    // The object may already exist. It is used only if this user owns it and no group or other
    // permission bit is set, so a mode of 0644 is refused.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0 ||
        ::ftruncate(fd, size) != 0) {
        DiagLog(QStringLiteral("shared block %1 is not ours alone; not used").arg(m_strName));
        ::close(fd);
        return;
    }
    // The descriptor can be closed once the block is mapped, because the mapping stays valid
    // without it.
    void* mapped = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return;
    m_pData = static_cast<unsigned char*>(mapped);
    std::memset(m_pData, 0, size_t(size));
}

CPrivateSharedMemory::~CPrivateSharedMemory()
{
    if (!m_pData)
        return;
    std::memset(m_pData, 0, size_t(m_nSize));
    ::munmap(m_pData, size_t(m_nSize));
    ::shm_unlink(m_strName.toLocal8Bit().constData());
}

QString CPrivateSharedMemory::UserScopedName(const char* base)
{
    // Example: base "msgr" for user id 1000 gives "/msgr.1000".
    return QStringLiteral("/%1.%2").arg(QLatin1String(base)).arg(quint32(::getuid()));
}
