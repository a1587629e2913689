// Any text as a received message, read by a client that takes directory parts straight
// from the text and by one that always builds a document: both must end with the same
// directory, field by field, and the same results. Run a few messages in a row so
// that later parts meet what earlier ones left.
#include "app/CMainData.h"
#include "app/CMessageRouter.h"
#include "protocol/CXmlWork.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using COM_TXT::CXmlWork;

namespace {

QStringList Dump(const CDirectory& directory)
{
    QStringList out;
    const auto dump = [&out](const TreeCtrlItem& n) {
        out << QStringList{n.KEY,
                           n.PKEY,
                           QString::number(n.isUser),
                           n.LONGNAME,
                           n.NAME,
                           n.GANANAME,
                           n.NICKNAME,
                           n.DUTY_NAME,
                           n.BASEGROUP,
                           n.LONGPOSITION,
                           n.POSITION,
                           n.pcLoginType,
                           n.mobileLoginType,
                           n.HEADER,
                           n.LOCALPHONE,
                           n.PHONE,
                           n.MOBILEPHONE,
                           n.EMAIL,
                           QString::number(n.SEX),
                           QString::number(n.STATUS),
                           QString::number(n.nodeType),
                           QString::number(n.folderFlag),
                           QString::number(n.favoriteEntry),
                           n.PHOTOTIME,
                           n.SIP,
                           n.parent ? n.parent->KEY : QStringLiteral("-"),
                           QString::number(n.totalCount),
                           QString::number(n.onlineCount),
                           QString::number(n.NAME.isNull())}
                   .join(QChar(0x1F));
    };
    for (const auto& d : directory.Departments())
        dump(*d);
    for (const auto& u : directory.Users())
        dump(*u);
    return out;
}

struct SClient
{
    CMainData data;
    CXmlWork work{&data};
    CMessageRouter router{data};
    explicit SClient(bool scan) { work.SetScanUserLists(scan); }
    // The message's job, operation and directory part bounds, after applying it.
    QStringList Take(const QString& message)
    {
        COM_TXT::SParsedMessage parsed = work.Parse(message);
        QStringList seen{QString::number(int(parsed.job)), parsed.operation};
        if (const auto* part = parsed.As<COM_TXT::SUserListPart>())
            seen << part->CUR << part->TOTAL << QString::number(part->rows.size());
        router.Apply(parsed);
        seen << QString::number(router.DirectoryComplete());
        return seen;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static SClient* const scanning = new SClient(true);
    static SClient* const document = new SClient(false);
    // Inputs are split at a form feed into messages parsed one after the other.
    const QString all = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));
    for (const QString& message : all.split(QChar(u'\f'))) {
        if (scanning->Take(message) != document->Take(message))
            std::abort();
    }
    if (Dump(scanning->data.m_directory) != Dump(document->data.m_directory))
        std::abort();
    return 0;
}
