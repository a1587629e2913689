/*
 * Turns the server description text into the CServerInfo record and derives web hosts and the
 * secure port from it. ParseDocument walks the root element's children in document order and sends
 * each tag name either to a table of plain integer fields or to a handler that reads attributes,
 * child lists or special rules, so a later element of the same name overwrites an earlier one.
 * ResetToDefaults is meant to run before parsing, and the remembered TLS host and values it
 * carries over let KeepTlsAfterFailure restore ssl after a failed fetch. SDiscoveryConfig and
 * SWebPorts load the deployment values from QSettings that HasPageKey and the web host methods
 * consume.
 */
#include "CServerInfo.h"

#include "protocol/CMarkup.h"
#include "protocol/ProtocolNumbers.h"
#include "resources/DiagLog.h"

#include <QHash>
#include <QSettings>

#include <pugixml.hpp>

#include <sstream>

using COM_TXT::CMarkup;

// Each value is trimmed; an absent key yields the member initialiser, while a key present but
// empty stores an empty address, which makes WebHost skip the default-address substitution.
SDiscoveryConfig SDiscoveryConfig::Load(const QSettings& settings)
{
    SDiscoveryConfig config;
    // An empty or malformed stored key fails IsPageKey and falls back to the default, so the
    // answer check never runs with a bad key.
    const QString key = settings.value(QStringLiteral("Server/PageKey"), config.pageKey).toString().trimmed();
    if (IsPageKey(key))
        config.pageKey = key;
    else
        DiagLog(QStringLiteral("ServerInfo: Server/PageKey is not 32 hex digits, the default is used"));
    config.defaultAddress =
        settings.value(QStringLiteral("Server/DefaultAddress"), config.defaultAddress).toString().trimmed();
    config.defaultWebHost =
        settings.value(QStringLiteral("Server/DefaultWebHost"), config.defaultWebHost).toString().trimmed();
    return config;
}

// Accepts hex digits of either case, but HasPageKey matches case-sensitively, so the stored case
// must be exactly the one the server sends.
bool SDiscoveryConfig::IsPageKey(const QString& key)
{
    if (key.size() != 32)
        return false;
    for (QChar c : key)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

// Absent keys become empty strings through the invalid QVariant; values are cut to kMaxLength
// characters, and no check is made that they are numeric.
SWebPorts SWebPorts::Load(const QSettings& settings)
{
    SWebPorts ports;
    ports.sslWebPort = settings.value(QStringLiteral("sslWebPort")).toString().left(kMaxLength);
    ports.webPort = settings.value(QStringLiteral("WebPort")).toString().left(kMaxLength);
    return ports;
}

// Every default entry is also in the accepted set of its group, so the defaults pass
// IsAcceptedMainMenuItem; "sp" may repeat.
QStringList CServerInfo::DefaultMainMenuFile()
{
    return {"login",    "logoff",      "punchout", "sp",   "chatlog",
            "alramlog", "receivefile", "sp",       "lock", "messengerend"};
}

QStringList CServerInfo::DefaultMainMenuActions()
{
    return {"groupware", "clouddisk", "postit", "fileencryption", "sp", "skype", "usersearch"};
}

QStringList CServerInfo::DefaultMainMenuTool()
{
    return {"groupwareviewer", "groupwareproxy", "sp", "videowizard", "option"};
}

// The table is built once on first call; an unknown group returns false for every item, and "sp"
// is accepted in all three groups.
bool CServerInfo::IsAcceptedMainMenuItem(const QString& group, const QString& item)
{
    static const QHash<QString, QStringList> accepted = {
        {QStringLiteral("file"),
         {"login", "logoff", "chatlog", "alramlog", "receivefile", "lock", "punchout", "messengerend",
          "todolist", "memolist", "statusmode", "memohistory", "sp"}},
        {QStringLiteral("actions"),
         {"groupware", "clouddisk", "postit", "fileencryption", "skype", "usersearch", "sp"}},
        {QStringLiteral("tool"),
         {"groupwareviewer", "groupwareproxy", "videowizard", "option", "sp", "guest"}},
    };
    // Lookup is case-sensitive, so "File" or "Login" is rejected.
    const auto it = accepted.constFind(group);
    return it != accepted.constEnd() && it->contains(item);
}

// A freshly constructed record provides all defaults, and the kept fields are moved into it before
// it replaces *this, so the moved-from strings here are overwritten and never read.
void CServerInfo::ResetToDefaults()
{
    // The defaults are the member initialisers; only the kept fields (and the
    // remembered TLS choice) carry over.
    CServerInfo fresh;
    fresh.m_strServerInfoIp = std::move(m_strServerInfoIp);
    fresh.m_nServerInfoPort = m_nServerInfoPort;
    fresh.m_strUpdateVersion = std::move(m_strUpdateVersion);
    fresh.m_strUpdateFileName = std::move(m_strUpdateFileName);
    fresh.m_strUpdateFileSize = std::move(m_strUpdateFileSize);
    fresh.m_strTitle = std::move(m_strTitle);
    // https is kept, so WebScheme stays on the previous fetch's scheme until a new description
    // sets it.
    fresh.m_nHttps = m_nHttps;
    fresh.m_nVideoTalkQuality = m_nVideoTalkQuality;
    fresh.m_nNickname = m_nNickname;
    fresh.m_strMessengerStyle = std::move(m_strMessengerStyle);
    fresh.m_nShowMyImage = m_nShowMyImage;
    fresh.m_nTreePhoto = m_nTreePhoto;
    fresh.m_strManualUrl = std::move(m_strManualUrl);
    fresh.m_nHtmlEditor = m_nHtmlEditor;
    // Carrying the TLS triple over is what lets KeepTlsAfterFailure restore ssl after Fetch has
    // reset the record and the fetch then fails; m_nSsl itself goes back to 0.
    fresh.m_strTlsHost = std::move(m_strTlsHost);
    fresh.m_nTlsSsl = m_nTlsSsl;
    fresh.m_nTlsSslPort = m_nTlsSslPort;
    *this = std::move(fresh);
}

namespace {

using Handler = void (*)(CServerInfo&, CMarkup&);

// Element text of the current element converted by ProtocolNumber.
int Text(const CMarkup& xml)
{
    return ProtocolNumber(xml.GetData());
}

// An absent attribute reads as 0 like any text that is not a number: a later element
// of the same key replaces everything an earlier one set.
int Attr(const CMarkup& xml, const char* name)
{
    return ProtocolNumber(xml.GetAttrib(QLatin1String(name)));
}

QString AttrText(const CMarkup& xml, const char* name)
{
    return xml.GetAttrib(QLatin1String(name));
}

// The names of the current element's children, in document order.
QStringList ChildNames(CMarkup& xml, bool (*accept)(const QString&) = nullptr)
{
    QStringList names;
    // An element without children yields an empty list, so e.g. an empty traymenu element clears
    // the menu instead of keeping the earlier one.
    if (!xml.IntoElem())
        return names;
    while (xml.FindElem()) {
        const QString name = xml.GetTagName();
        if (!accept || accept(name))
            names << name;
    }
    // Returning to the parent level keeps the caller's FindElem loop moving over the siblings of
    // this element.
    xml.OutOfElem();
    return names;
}

// idletime, locktime, logofftime: the text says whether the server forces a value
// (-1 and 0 do not); any other text means "take the minutes from attribute time".
int ForcedMinutes(const CMarkup& xml)
{
    // Example: text "1" with time="15" gives 15; text "0" gives 0 and "-1" gives -1 whatever time
    // says.
    const int value = Text(xml);
    return (value == -1 || value == 0) ? value : Attr(xml, "time");
}

// Groups missing from the element keep their current lists (the defaults after a reset); unknown
// group names are skipped without touching any list.
void ReadMainMenu(CServerInfo& s, CMarkup& xml)
{
    if (!xml.IntoElem())
        return;
    while (xml.FindElem()) {
        const QString group = xml.GetTagName();
        QStringList* target = group == u"file"      ? &s.m_mainMenuFile
                              : group == u"actions" ? &s.m_mainMenuActions
                              : group == u"tool"    ? &s.m_mainMenuTool
                                                    : nullptr;
        if (!target)
            continue;
        // Items are collected unfiltered first, then every name that the group does not accept is
        // removed, keeping order and duplicates of accepted items.
        QStringList items = ChildNames(xml);
        items.removeIf(
            [&group](const QString& item) { return !CServerInfo::IsAcceptedMainMenuItem(group, item); });
        *target = items;
    }
    xml.OutOfElem();
}

// Unlike the main menu, every child name is kept unfiltered, including repeats.
void ReadMainPopupMenu(CServerInfo& s, CMarkup& xml)
{
    // Both values are cleared first so this element replaces whatever an earlier mainpopupmenu
    // element set, even when it has no children.
    s.m_mainPopupMenu.clear();
    s.m_nChangeSortFormKanaName = 0;
    if (!xml.IntoElem())
        return;
    while (xml.FindElem()) {
        s.m_mainPopupMenu << xml.GetTagName();
        // kananame is read only from a changesortform child; several such children leave the last
        // one's value.
        if (xml.GetTagName() == u"changesortform")
            s.m_nChangeSortFormKanaName = Attr(xml, "kananame");
    }
    xml.OutOfElem();
}

// Used as the ChildNames filter, so popuserinfo keeps only these six names in document order.
bool IsUserInfoField(const QString& name)
{
    static const QStringList fields = {"name", "nickname", "email", "phone", "localphone", "handphone"};
    return fields.contains(name);
}

// Keys whose only value is the element text as an integer.
const QHash<QString, int CServerInfo::*>& PlainFields()
{
    // Element names are case-sensitive keys; each entry maps a tag to a pointer-to-member so
    // ParseDocument can assign Text() without a handler per field.
    static const std::pair<const char*, int CServerInfo::*> plain[] = {
        {"https", &CServerInfo::m_nHttps},
        {"zip", &CServerInfo::m_nZip},
        {"groupware", &CServerInfo::m_nGroupware},
        {"userlist", &CServerInfo::m_nUserList},
        {"document", &CServerInfo::m_nDocument},
        {"report", &CServerInfo::m_nReport},
        {"todo", &CServerInfo::m_nTodo},
        {"chattodo", &CServerInfo::m_nChatTodo},
        {"cirular", &CServerInfo::m_nCirular},
        {"board", &CServerInfo::m_nBoard},
        {"punch", &CServerInfo::m_nPunch},
        {"pcscreen", &CServerInfo::m_nPcScreen},
        {"autologonoff", &CServerInfo::m_nAutoLogonOff},
        {"webdisk", &CServerInfo::m_nWebDisk},
        {"postit", &CServerInfo::m_nPostit},
        {"encription", &CServerInfo::m_nEncription},
        {"remotecontrol", &CServerInfo::m_nRemoteControl},
        {"capture", &CServerInfo::m_nCapture},
        {"guest", &CServerInfo::m_nGuest},
        {"videochat", &CServerInfo::m_nVideoChat},
        {"voicechat", &CServerInfo::m_nVoiceChat},
        {"cast", &CServerInfo::m_nCast},
        {"chatlog", &CServerInfo::m_nChatLog},
        {"memologinenable", &CServerInfo::m_nMemoLoginEnable},
        {"treeonelevelclose", &CServerInfo::m_nTreeOneLevelClose},
        {"memoopened", &CServerInfo::m_nMemoOpened},
        {"remotecontrolreverse", &CServerInfo::m_nRemoteControlReverse},
        {"serverhtml", &CServerInfo::m_nServerHtml},
        {"fax", &CServerInfo::m_nFax},
        {"tiger", &CServerInfo::m_nTiger},
        {"servergatefile", &CServerInfo::m_nServerGateFile},
        {"servergatetele", &CServerInfo::m_nServerGateTele},
        {"skype", &CServerInfo::m_nSkype},
        {"valmere", &CServerInfo::m_nValmere},
        {"incheck", &CServerInfo::m_nInCheck},
        {"outcheck", &CServerInfo::m_nOutCheck},
        {"serversetting", &CServerInfo::m_nServerSetting},
        {"mydocfile", &CServerInfo::m_nMyDocFile},
        {"screenshare", &CServerInfo::m_nScreenShare},
        {"windowstart", &CServerInfo::m_nWindowStart},
        {"chatenter", &CServerInfo::m_nChatEnter},
        {"serverphoto", &CServerInfo::m_nServerPhoto},
        {"nickname", &CServerInfo::m_nNickname},
        {"balloon_info", &CServerInfo::m_nBalloonInfo},
        {"showmyimage", &CServerInfo::m_nShowMyImage},
        {"treephoto", &CServerInfo::m_nTreePhoto},
        {"localchatsaveview", &CServerInfo::m_nLocalChatSaveView},
        {"htmleditor", &CServerInfo::m_nHtmlEditor},
        {"favtab", &CServerInfo::m_nFavTab},
        {"newver", &CServerInfo::m_nNewVer},
    };
    // Built once on the first call (function-local static) and reused for every parse.
    static const QHash<QString, int CServerInfo::*> fields = [] {
        QHash<QString, int CServerInfo::*> h;
        for (const auto& [name, field] : plain)
            h.insert(QLatin1String(name), field);
        return h;
    }();
    return fields;
}

// Keys with attributes, lists or rules of their own.
const QHash<QString, Handler>& Handlers()
{
    // Each handler receives the cursor on its element and reads only that element's attributes,
    // text or children, leaving the position where ParseDocument can continue with FindElem.
    static const QHash<QString, Handler> handlers = [] {
        QHash<QString, Handler> h;
        // ip and port are kept fields, so they survive a reset and are only replaced when a
        // serverinfo element appears.
        h.insert(QStringLiteral("serverinfo"), [](CServerInfo& s, CMarkup& x) {
            s.m_strServerInfoIp = AttrText(x, "ip");
            s.m_nServerInfoPort = Attr(x, "port");
        });
        h.insert(QStringLiteral("update"), [](CServerInfo& s, CMarkup& x) {
            s.m_strUpdateVersion = AttrText(x, "version");
            s.m_strUpdateFileName = AttrText(x, "filename");
            s.m_strUpdateFileSize = AttrText(x, "filesize");
        });
        h.insert(QStringLiteral("title"), [](CServerInfo& s, CMarkup& x) { s.m_strTitle = x.GetData(); });
        h.insert(QStringLiteral("ssl"), [](CServerInfo& s, CMarkup& x) {
            s.m_nSsl = Text(x);
            s.m_nSslPort = Attr(x, "port");
        });
        h.insert(QStringLiteral("mail"), [](CServerInfo& s, CMarkup& x) {
            s.m_nMail = Text(x);
            s.m_nMailNotMailUserMenu = Attr(x, "notmailusermenu");
            s.m_strMailUrl = AttrText(x, "url");
        });
        h.insert(QStringLiteral("memo"), [](CServerInfo& s, CMarkup& x) {
            s.m_nMemo = Text(x);
            s.m_nMemoMx = Attr(x, "mx");
            s.m_nMemoMy = Attr(x, "my");
            s.m_nMemoSt = Attr(x, "st");
            s.m_nMemoMemoTop = Attr(x, "memotop");
            s.m_nMemoMemoConfirm = Attr(x, "memoconfirm");
            s.m_nMemoMemoTitleTime = Attr(x, "memotitletime");
        });
        h.insert(QStringLiteral("filetrans"), [](CServerInfo& s, CMarkup& x) {
            s.m_nFileTrans = Text(x);
            s.m_nFileTransKind = Attr(x, "filetranskind");
        });
        // Named functions go in where the reading takes more than a few assignments.
        h.insert(QStringLiteral("mainmenu"), ReadMainMenu);
        h.insert(QStringLiteral("mainleftmenu"),
                 [](CServerInfo& s, CMarkup& x) { s.m_mainLeftMenu = ChildNames(x); });
        h.insert(QStringLiteral("traymenu"),
                 [](CServerInfo& s, CMarkup& x) { s.m_trayMenu = ChildNames(x); });
        h.insert(QStringLiteral("mainpopupmenu_group"),
                 [](CServerInfo& s, CMarkup& x) { s.m_mainPopupMenuGroup = ChildNames(x); });
        h.insert(QStringLiteral("mainpopupmenu"), ReadMainPopupMenu);
        h.insert(QStringLiteral("popuserinfo"),
                 [](CServerInfo& s, CMarkup& x) { s.m_popUserInfo = ChildNames(x, IsUserInfoField); });
        h.insert(QStringLiteral("realarm"), [](CServerInfo& s, CMarkup& x) {
            s.m_nRealarm = Text(x);
            s.m_nRealarmMin = Attr(x, "min");
        });
        h.insert(QStringLiteral("videotalk"), [](CServerInfo& s, CMarkup& x) {
            s.m_nVideoTalk = Text(x);
            s.m_nVideoTalkQuality = Attr(x, "quality");
        });
        h.insert(QStringLiteral("sms"), [](CServerInfo& s, CMarkup& x) {
            s.m_nSms = Text(x);
            s.m_strSmsUrl = AttrText(x, "url");
        });
        h.insert(QStringLiteral("bottombanner"), [](CServerInfo& s, CMarkup& x) {
            s.m_nBottomBanner = Text(x);
            s.m_strBottomBannerUrl = AttrText(x, "url");
        });
        h.insert(QStringLiteral("usersearch"), [](CServerInfo& s, CMarkup& x) {
            s.m_nUserSearch = Text(x);
            s.m_nUserSearchMenu = Attr(x, "menu");
        });
        h.insert(QStringLiteral("setdomain"),
                 [](CServerInfo& s, CMarkup& x) { s.m_strSetDomain = x.GetData(); });
        // All three share ForcedMinutes, so their defaults of -1 are replaced only when the
        // element is present.
        h.insert(QStringLiteral("idletime"),
                 [](CServerInfo& s, CMarkup& x) { s.m_nIdleTime = ForcedMinutes(x); });
        h.insert(QStringLiteral("locktime"),
                 [](CServerInfo& s, CMarkup& x) { s.m_nLockTime = ForcedMinutes(x); });
        h.insert(QStringLiteral("logofftime"),
                 [](CServerInfo& s, CMarkup& x) { s.m_nLogoffTime = ForcedMinutes(x); });
        // Example: text "3" with day="7" gives 7; day="" still wins and reads through
        // ProtocolNumber.
        h.insert(QStringLiteral("newmemo"), [](CServerInfo& s, CMarkup& x) {
            // The day attribute, when there is one, replaces the text value.
            s.m_nNewMemo = x.HasAttrib(QStringLiteral("day")) ? Attr(x, "day") : Text(x);
        });
        // Order matters: tabchat before htmleditor lets the server re-enable the editor, the other
        // way round leaves it at 0.
        h.insert(QStringLiteral("tabchat"), [](CServerInfo& s, CMarkup& x) {
            s.m_nTabChat = Text(x);
            // Tabbed chat windows have no HTML composer; an htmleditor element that
            // follows may still switch it on again.
            if (s.m_nTabChat == 1)
                s.m_nHtmlEditor = 0;
        });
        h.insert(QStringLiteral("mobilefile"),
                 [](CServerInfo& s, CMarkup& x) { s.m_nMobileFileAll = Attr(x, "all"); });
        h.insert(QStringLiteral("memotop"),
                 [](CServerInfo& s, CMarkup& x) { s.m_nMemoTopHide = Attr(x, "hide"); });
        // The tag must be upper case exactly; "savelog" would be ignored as an unknown name.
        h.insert(QStringLiteral("SAVELOG"), [](CServerInfo& s, CMarkup& x) {
            s.m_nSaveLog = Text(x);
            // Only a real size replaces the one in force.
            if (const int size = Attr(x, "filesize"); size != 0)
                s.m_nSaveLogFileSize = size;
        });
        h.insert(QStringLiteral("messengerstyle"),
                 [](CServerInfo& s, CMarkup& x) { s.m_strMessengerStyle = x.GetData(); });
        h.insert(QStringLiteral("manual"),
                 [](CServerInfo& s, CMarkup& x) { s.m_strManualUrl = AttrText(x, "url"); });
        h.insert(QStringLiteral("chatwindow"),
                 [](CServerInfo& s, CMarkup& x) { s.m_nChatWindowListUserInfo = Attr(x, "listuserinfo"); });
        h.insert(QStringLiteral("alarmdelay"),
                 [](CServerInfo& s, CMarkup& x) { s.m_nAlarmDelayMail = Attr(x, "mail"); });
        h.insert(QStringLiteral("sip"), [](CServerInfo& s, CMarkup& x) {
            s.m_nSip = Text(x);
            s.m_strSipIp = AttrText(x, "ip");
            s.m_strSipPort = AttrText(x, "port");
            s.m_strSipProtocol = AttrText(x, "protocol");
            s.m_nSipVideo = Attr(x, "video");
        });
        return h;
    }();
    return handlers;
}

// What a parser that stops at the first error still read, written back as a
// well-formed document: a description cut at the size limit keeps its first elements.
// Values were read without entity decoding and are written back the same way, so the
// second read decodes them exactly once.
QString ReadableParts(const QString& text)
{
    // pugixml is given UTF-8 bytes with an explicit encoding so no detection runs on the cut text.
    const QByteArray utf8 = text.toUtf8();
    pugi::xml_document doc;
    // The load result is ignored on purpose: on a parse error pugixml keeps the nodes built before
    // the error, and those are what is saved.
    doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_cdata, pugi::encoding_utf8);
    std::ostringstream out;
    // Raw format without indentation or declaration keeps text content free of added whitespace.
    doc.save(out, "", pugi::format_raw | pugi::format_no_escapes | pugi::format_no_declaration,
             pugi::encoding_utf8);
    const std::string bytes = out.str();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// Example: "<x><pagekey>K</pagekey>" has the element at index 3 and passes; the same element at
// index 0, or absent (-1), fails.
bool CServerInfo::HasPageKey(const QString& text, const QString& key)
{
    // An answer that starts with the key element is not a description either.
    return text.indexOf(QStringLiteral("<pagekey>") + key + QStringLiteral("</pagekey>")) > 0;
}

// Elements outside the root's direct children are not read, and unknown tag names are skipped
// silently.
void CServerInfo::ParseDocument(const QString& xml, const QString& connectionHost)
{
    CMarkup doc;
    // A document that does not parse is reparsed from its readable prefix, so a description
    // truncated at the byte limit still applies its leading elements.
    if (!doc.SetDoc(xml)) {
        DiagLog(QStringLiteral("ServerInfo: server.xml is not well-formed, using what could be read"));
        doc.SetDoc(ReadableParts(xml));
    }
    const auto& plain = PlainFields();
    const auto& handlers = Handlers();
    // The first FindElem selects the root element, whatever its name; only its children are
    // dispatched.
    if (doc.FindElem() && doc.IntoElem()) {
        while (doc.FindElem()) {
            const QString name = doc.GetTagName();
            // The plain table is checked first, so a name present in both tables would only set
            // the plain field.
            if (const auto field = plain.constFind(name); field != plain.constEnd())
                this->*(*field) = Text(doc);
            else if (const auto handler = handlers.constFind(name); handler != handlers.constEnd())
                (*handler)(*this, doc);
        }
    }
    // Example: connection host "gw:8080" with no sip ip gives "gw".
    if (m_strSipIp.isEmpty())
        m_strSipIp = BareHost(connectionHost);
    // Applied after the whole document, so valmere wins over any cirular element regardless of
    // order.
    if (m_nValmere == 1)
        m_nCirular = 0;

    // The full connection host, port included, is remembered, so a later failure for "gw" does not
    // restore TLS learnt for "gw:8080".
    m_strTlsHost = connectionHost;
    m_nTlsSsl = m_nSsl;
    m_nTlsSslPort = m_nSslPort;
}

// Does nothing before any successful parse, because the remembered host is empty then.
void CServerInfo::KeepTlsAfterFailure(const QString& connectionHost)
{
    if (m_strTlsHost.isEmpty() || connectionHost != m_strTlsHost)
        return;
    m_nSsl = m_nTlsSsl;
    m_nSslPort = m_nTlsSslPort;
}

// Only the text after the last colon is tested, so "a:b:80" gives "a:b".
QString CServerInfo::BareHost(const QString& connectionHost)
{
    const qsizetype colon = connectionHost.lastIndexOf(u':');
    // A trailing colon with nothing after it, as in "gw:", leaves the text unchanged.
    if (colon < 0 || colon + 1 == connectionHost.size())
        return connectionHost;
    // Any non-digit after the colon, as in "gw:8a", means the suffix is not a port and the text is
    // returned whole.
    for (qsizetype i = colon + 1; i < connectionHost.size(); ++i)
        if (!connectionHost[i].isDigit())
            return connectionHost;
    return connectionHost.left(colon);
}

// Any https value other than 1 gives plain http.
QString CServerInfo::WebScheme() const
{
    return m_nHttps == 1 ? QStringLiteral("https://") : QStringLiteral("http://");
}

// Example: host "gw", https 1 and sslWebPort "8443" give "gw:8443"; https 0 with an empty webPort
// gives "gw".
QString CServerInfo::WebHostFor(const QString& host, const SWebPorts& registryPorts) const
{
    // A setdomain from the description overrides the host and every port source.
    if (!m_strSetDomain.isEmpty())
        return m_strSetDomain;
    // A "host:port" server field names the web server's port itself.
    if (BareHost(host) != host)
        return host;
    // The registry port is appended as text without validation.
    const QString& port = m_nHttps == 1 ? registryPorts.sslWebPort : registryPorts.webPort;
    return port.isEmpty() ? host : host + u':' + port;
}

// The default web host is used only for the configured default address and only when the
// description has no setdomain.
QString CServerInfo::WebHost(const QString& connectionHost, const SDiscoveryConfig& defaults,
                             const SWebPorts& registryPorts) const
{
    // Case-insensitive because CleanHost lowers the host while the configured address keeps its
    // own case.
    if (m_strSetDomain.isEmpty() && !defaults.defaultAddress.isEmpty() &&
        connectionHost.compare(defaults.defaultAddress, Qt::CaseInsensitive) == 0)
        return defaults.defaultWebHost;
    return WebHostFor(connectionHost, registryPorts);
}

// Same rules as WebHost minus the default-address branch; setdomain still replaces the domain when
// set.
QString CServerInfo::SettingsWebHost(const QString& domain, const SWebPorts& registryPorts) const
{
    return WebHostFor(domain, registryPorts);
}
