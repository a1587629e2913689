// Any bytes as a settings file: the plain form, the sealed form and the server copy.
#include "net/CAesEcb.h"
#include "settings/CMainSetting.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CMainSetting plain;
    plain.ApplyDocument(bytes);
    plain.BuildDocument();

    CMainSetting sealed;
    QByteArray text;
    if (COM_ENCRYPTION::CAesEcb(QByteArrayView(CMainSetting::kDefaultFileKey)).DecryptHex(bytes, text))
        sealed.ApplyDocument(text);
    sealed.ApplyServerCopy(bytes);
    return 0;
}
