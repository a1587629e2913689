#include "CXmlWork.h"

#include "CUserListScanner.h"
#include "directory/TreeCtrlItem.h"

#include "resources/DiagLog.h"

namespace COM_TXT {

namespace {

struct SRoute
{
    const char16_t* tag;
    CXmlWork::ECategory category;
};

constexpr SRoute kRoutes[] = {
    {u"USER", CXmlWork::ECategory::User},   {u"CHAT", CXmlWork::ECategory::Chat},
    {u"ALARM", CXmlWork::ECategory::Alarm}, {u"FILE", CXmlWork::ECategory::File},
    {u"GUEST", CXmlWork::ECategory::Guest},
};

// Depth of parses running on this thread; a handler may parse a carried message.
thread_local int t_nParseDepth = 0;

struct SDepthGuard
{
    SDepthGuard() { ++t_nParseDepth; }
    ~SDepthGuard() { --t_nParseDepth; }
};

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u':';
}

bool IsSecret(QStringView tag, QStringView attribute)
{
    if (attribute == u"PASS" || attribute == u"CARD" || attribute == u"MYSIPPASS" ||
        attribute == u"AUTOLOGINKEY")
        return true;
    if (tag == u"PASSWORD" && attribute == u"VALUE")
        return true;
    return tag == u"WEBAUTOLOGIN" && attribute == u"KEY";
}

} // namespace

CXmlWork::CXmlWork(CMainData* data) : m_pData(data), m_userListScanner(std::make_unique<CUserListScanner>())
{
    if (m_pData) {
        m_handlers[size_t(ECategory::User)] = [](CXmlWork& work) { return work.ParseUser(); };
        m_bOwnUserHandler = true;
        m_handlers[size_t(ECategory::Alarm)] = [](CXmlWork& work) { return work.ParseAlarm(); };
        m_handlers[size_t(ECategory::Chat)] = [](CXmlWork& work) { return work.ParseChat(); };
    }
}

CXmlWork::~CXmlWork() = default;

void CXmlWork::SetHandler(ECategory category, Handler handler)
{
    m_handlers[size_t(category)] = std::move(handler);
    if (category == ECategory::User)
        m_bOwnUserHandler = false;
}

void CXmlWork::ClearResults()
{
    m_nResult = 0;
    for (QString& text : m_strResult)
        text.clear();
    m_listResult.clear();
}

int CXmlWork::Parse(const QString& message)
{
    SDepthGuard depth;
    if (t_nParseDepth > kMaxNesting) {
        DiagLog(QStringLiteral("message nested %1 deep dropped").arg(t_nParseDepth));
        return kNoCategory;
    }
    // A directory part is read without building a document when it can be.
    int code = 0;
    if (m_bOwnUserHandler && m_bScanUserLists && ParseScannedUserList(message, code))
        return code;
    SetDoc(message); // not well-formed: an empty document, which finds nothing below
    if (lcMess().isInfoEnabled())
        DiagLog(LogLine(message));
    ClearResults();
    m_strOperation.clear();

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
            const CMarkupPos category = SavePos();
            if (IntoElem() && FindElem())
                m_strOperation = GetTagName();
            RestorePos(category);
            const Handler& handler = m_handlers[size_t(route.category)];
            return handler ? handler(*this) : kNeutral;
        }
    }
    return kNoCategory;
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

QString CXmlWork::LogLine(const QString& message)
{
    if (message.size() <= kLoggedWhole)
        return MaskSecrets(message);
    // A secret cut at the end is masked to the end.
    return MaskSecrets(message.left(kLoggedWhole)) +
           QStringLiteral(" ... (%1 characters in all)").arg(message.size());
}

QString CXmlWork::MaskSecrets(const QString& text)
{
    // Hand scan instead of a regular expression: directory parts run to megabytes.
    QString out;
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        if (s[i] != u'<' || i + 1 >= n || !(s[i + 1].isLetter() || s[i + 1] == u'_')) {
            ++i;
            continue;
        }
        // A start tag: its name, then attributes up to '>'.
        qsizetype p = i + 1;
        while (p < n && IsNameChar(s[p]))
            ++p;
        const QStringView tag(s + i + 1, p - i - 1);
        while (p < n && s[p] != u'>' && s[p] != u'<') {
            if (s[p].isSpace() || s[p] == u'/') {
                ++p;
                continue;
            }
            const qsizetype nameStart = p;
            while (p < n && IsNameChar(s[p]))
                ++p;
            const QStringView name(s + nameStart, p - nameStart);
            if (name.isEmpty()) {
                ++p;
                continue;
            }
            while (p < n && s[p].isSpace())
                ++p;
            if (p >= n || s[p] != u'=')
                continue;
            ++p;
            while (p < n && s[p].isSpace())
                ++p;
            if (p >= n || (s[p] != u'"' && s[p] != u'\''))
                continue;
            const QChar quote = s[p];
            const qsizetype valueStart = ++p;
            while (p < n && s[p] != quote)
                ++p;
            if (IsSecret(tag, name) && p > valueStart) {
                out.append(s + copied, valueStart - copied);
                out.append(QStringLiteral("****"));
                copied = p;
            }
            if (p < n)
                ++p; // closing quote
        }
        i = p;
    }
    if (copied == 0)
        return text;
    out.append(s + copied, n - copied);
    return out;
}

} // namespace COM_TXT
