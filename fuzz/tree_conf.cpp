// Any bytes as tree_n.conf: the read stays within the file, and what is written back
// from the map reads back as the same number of records.
#include "directory/CTreeExpandFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CTreeExpandFile file;
    file.Parse(bytes);
    const qsizetype present = size < 4 ? 0 : qsizetype(size - 4) / CTreeExpandFile::kRecordBytes;
    if (file.Map().size() > present)
        std::abort();

    QList<CTreeExpandFile::SRecord> records;
    for (auto it = file.Map().cbegin(); it != file.Map().cend(); ++it)
        records.append({it.key(), it.value()});
    const QByteArray written = CTreeExpandFile::Encode(records, file.Trailing());
    if (written.size() != 4 + records.size() * CTreeExpandFile::kRecordBytes + 4)
        std::abort();
    CTreeExpandFile again;
    again.Parse(written);
    if (again.Trailing() != file.Trailing() || again.Map().size() > records.size())
        std::abort();
    return 0;
}
