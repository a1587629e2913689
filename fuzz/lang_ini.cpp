// Any bytes as a language file.
#include "resources/CLangTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CLangTable::ParseIni(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
