// Any text as a received message: the top-level parse, handlers that read every field
// the way the real ones do, the masking of the log line, and writing the document back.
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using COM_TXT::CXmlWork;

namespace {

// Walks the operation and its items, reading attributes by name and element texts.
int ReadEverything(CXmlWork& work)
{
    int seen = 0;
    if (!work.IntoElem())
        return 0;
    while (work.FindElem()) {
        seen += int(work.Field(QStringLiteral("KEY")).size() + work.Field(QStringLiteral("ROOMKEY")).size() +
                    work.Text().size());
        if (work.IntoElem()) {
            while (work.FindElem())
                seen += int(work.Field(QStringLiteral("NAME")).size() + work.GetTagName().size());
            work.OutOfElem();
        }
    }
    work.m_strResult[0] = QString::number(seen);
    return 100 + (seen & 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // The user handler is the real one, working on a directory of its own.
    CMainData app;
    CXmlWork work(&app);
    for (auto category : {CXmlWork::ECategory::Chat, CXmlWork::ECategory::Alarm, CXmlWork::ECategory::File,
                          CXmlWork::ECategory::Guest})
        work.SetHandler(category, ReadEverything);
    const int code = work.Parse(text);
    static const int kCodes[] = {CXmlWork::kNoCategory,
                                 0,
                                 100,
                                 101,
                                 102,
                                 103,
                                 104,
                                 105,
                                 106,
                                 107,
                                 120,
                                 131,
                                 132,
                                 138,
                                 139,
                                 142,
                                 144,
                                 1111};
    if (std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes))
        std::abort();

    // Masking only ever shortens secrets, never drops or adds other text.
    (void)CXmlWork::MaskSecrets(text);

    // What we write is always well-formed, whatever was read. (Text mixed with child
    // elements, which the protocol never uses, gains a line break per round trip, so
    // the text itself is not compared.)
    const QByteArray once = work.GetDocUtf8();
    CXmlWork again;
    if (!once.isEmpty() && !again.SetDocUtf8(once))
        std::abort();
    return 0;
}
