/*
 * Parses received protocol messages and starts request documents on top of CMarkup. Parse first
 * offers a message to the direct directory scanner, but only while the USER handler is still
 * ParseUser and scanning is on. Otherwise it loads the document, walks the top level past XML and
 * VER, and hands the first element whose tag is a known category to that category's handler in
 * m_handlers. A thread-local depth counter bounds how often Parse can re-enter itself through
 * handlers.
 */
#include "CXmlWork.h"

#include "userlist/CUserListScanner.h"

#include "net/MessageLog.h"
#include "resources/DiagLog.h"

namespace COM_TXT {

namespace {

struct SRoute
{
    const char16_t* tag;
    CXmlWork::ECategory category;
};

// Each entry maps a category tag to its index into m_handlers; the order here is only the order of
// comparison.
constexpr SRoute kRoutes[] = {
    {u"USER", CXmlWork::ECategory::User},   {u"CHAT", CXmlWork::ECategory::Chat},
    {u"ALARM", CXmlWork::ECategory::Alarm}, {u"FILE", CXmlWork::ECategory::File},
    {u"GUEST", CXmlWork::ECategory::Guest},
};

// Depth of parses running on this thread; a handler may parse a carried message.
thread_local int t_nParseDepth = 0;

// Decrements again on every return path of Parse, including the early ones.
struct SDepthGuard
{
    SDepthGuard() { ++t_nParseDepth; }
    ~SDepthGuard() { --t_nParseDepth; }
};

} // namespace

CXmlWork::CXmlWork(const IRequestContext* context)
    : m_pContext(context), m_userListScanner(std::make_unique<CUserListScanner>())
{
    m_handlers[size_t(ECategory::User)] = [](CXmlWork& work) { return work.ParseUser(); };
    m_handlers[size_t(ECategory::Alarm)] = [](CXmlWork& work) { return work.ParseAlarm(); };
    m_handlers[size_t(ECategory::Chat)] = [](CXmlWork& work) { return work.ParseChat(); };
    m_handlers[size_t(ECategory::File)] = [](CXmlWork& work) { return work.ParseFile(); };
    m_handlers[size_t(ECategory::Guest)] = [](CXmlWork& work) { return work.ParseGuest(); };
}

CXmlWork::~CXmlWork() = default;

void CXmlWork::SetHandler(ECategory category, Handler handler)
{
    m_handlers[size_t(category)] = std::move(handler);
    // The scanner's result stands for ParseUser's, so a replaced USER handler makes Parse take the
    // document's way.
    if (category == ECategory::User)
        m_bOwnUserHandler = false;
}

SParsedMessage CXmlWork::Parse(const QString& message)
{
    SDepthGuard depth;
    // The guard counts before the check, so an outer call sees 1, and with kMaxNesting 4 the fifth
    // nested Parse is dropped.
    if (t_nParseDepth > kMaxNesting) {
        DiagLog(QStringLiteral("message nested %1 deep dropped").arg(t_nParseDepth));
        return {EJob::NoCategory, {}, {}};
    }
    // A directory part is read without building a document when it can be.
    SParsedMessage parsed;
    if (m_bOwnUserHandler && m_bScanUserLists && ParseScannedUserList(message, parsed))
        return parsed;
    SetDoc(message); // not well-formed: an empty document, which finds nothing below
    if (DiagDetailsOn())
        DiagDetail(COM_SOCKET::MessageLogLine(message));

    ResetPos();
    while (FindElem()) {
        const QString tag = GetTagName();
        if (tag == u"XML") {
            IntoElem();
            continue;
        }
        if (tag == u"VER")
            continue; // any version is read the same way
        for (const SRoute& route : kRoutes) {
            if (tag != route.tag)
                continue;
            // The operation tag is read by stepping into the category and back again, so the
            // handler starts with the category element current.
            const CMarkupPos category = SavePos();
            QString operation;
            if (IntoElem() && FindElem())
                operation = GetTagName();
            RestorePos(category);
            const Handler& handler = m_handlers[size_t(route.category)];
            if (handler)
                parsed = handler(*this);
            // A carried message names its own operation.
            if (parsed.operation.isEmpty())
                parsed.operation = operation;
            return parsed;
        }
    }
    return {EJob::NoCategory, {}, {}};
}

void CXmlWork::StartRequest(const QString& category, const QString& operation)
{
    Clear();
    AddElem(QStringLiteral("XML"));
    IntoElem();
    AddElem(QStringLiteral("VER"), QString::fromLatin1(kProtocolVersion));
    AddElem(category);
    IntoElem();
    AddElem(operation);
}

} // namespace COM_TXT
