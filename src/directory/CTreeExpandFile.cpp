/*
 * Reads and writes the expanded-department file. Parse fills the key-to-flag map and the trailing
 * value from raw bytes, and Encode lays records out in the same format. Load and Save wrap these
 * with the size-limited read and the atomic write. RecordsOf takes one record per listed
 * department from the directory's current flags.
 */
#include "CTreeExpandFile.h"

#include "CDirectory.h"
#include "resources/CPrivateFiles.h"

#include <QtEndian>

#include <cstring>

void CTreeExpandFile::Parse(QByteArrayView bytes)
{
    m_expanded.clear();
    m_nTrailing = 0;
    if (bytes.size() < 4)
        return;
    const quint32 declared = qFromLittleEndian<quint32>(bytes.data());
    // Never more records than the file holds, whatever the count says.
    const quint64 present = quint64(bytes.size() - 4) / kRecordBytes;
    const quint64 count = qMin<quint64>(declared, present);
    const char* record = bytes.data() + 4;
    for (quint64 i = 0; i < count; ++i, record += kRecordBytes) {
        const void* zero = std::memchr(record, 0, kKeyBytes);
        // A key that fills all 20 bytes has no zero, so it is taken whole.
        const qsizetype length = zero ? static_cast<const char*>(zero) - record : kKeyBytes;
        // Any flag byte other than 1 reads as collapsed. A later record with the same key
        // overwrites an earlier one.
        m_expanded.insert(QString::fromLocal8Bit(record, length), record[kKeyBytes] == 1);
    }
    // The trailing value only when the whole count of records is there and four bytes follow.
    const quint64 end = 4 + quint64(declared) * kRecordBytes;
    if (count == declared && quint64(bytes.size()) >= end + 4)
        m_nTrailing = qFromLittleEndian<quint32>(bytes.data() + end);
}

QByteArray CTreeExpandFile::Encode(const QList<SRecord>& records, quint32 trailing)
{
    // Zero-filled, so keys shorter than 20 bytes come out zero-padded without a separate fill.
    QByteArray out(4 + records.size() * kRecordBytes + 4, '\0');
    qToLittleEndian<quint32>(quint32(records.size()), out.data());
    char* record = out.data() + 4;
    for (const SRecord& r : records) {
        const QByteArray key = r.key.toLocal8Bit();
        std::memcpy(record, key.constData(), size_t(qMin<qsizetype>(key.size(), kKeyBytes)));
        record[kKeyBytes] = r.expanded ? 1 : 0;
        record += kRecordBytes;
    }
    qToLittleEndian<quint32>(trailing, record);
    return out;
}

bool CTreeExpandFile::Load(const QString& path)
{
    QByteArray bytes;
    if (!CPrivateFiles::ReadFileLimited(path, kMaxFileBytes, bytes)) {
        Parse({});
        return false;
    }
    Parse(bytes);
    return true;
}

bool CTreeExpandFile::Save(const QString& path, const QList<SRecord>& records) const
{
    return CPrivateFiles::WriteFileAtomic(path, Encode(records, m_nTrailing));
}

QList<CTreeExpandFile::SRecord> CTreeExpandFile::RecordsOf(const CDirectory& directory)
{
    QList<SRecord> records;
    records.reserve(qsizetype(directory.Departments().size()));
    for (const auto& department : directory.Departments())
        records.append({department->KEY, department->expanded});
    return records;
}
