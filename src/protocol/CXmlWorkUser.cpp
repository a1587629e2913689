// The handler of category USER: login results and follow-up questions, the directory
// download, presence and nickname changes, password and web-login answers, the
// server's order to close and the results of the user's own folder edits.
#include "CXmlWork.h"

#include "ProtocolNumbers.h"
#include "userlist/CUserRowReader.h"

#include "net/MessageLog.h"
#include "resources/DiagLog.h"

namespace COM_TXT {

SParsedMessage CXmlWork::ParseUser()
{
    if (!IntoElem() || !FindElem())
        return {};
    const QString op = GetTagName();
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };

    if (op == u"LOGIN")
        return {EJob::Login, {}, ParseLogin()};
    if (op == u"LOGINREQ") {
        SDeviceQuestion question;
        for (const char* name : {"USB", "MAC", "CARD", "CARDKEY"})
            question.fields << field(name);
        return {EJob::DeviceCheck, {}, question};
    }
    if (op == u"RELOGIN") {
        SReloginResult relogin;
        relogin.presence.STATUS = field("STATUS");
        relogin.presence.count = ProtocolListCount(field("COUNT"));
        relogin.RESULT = ProtocolNumber(field("RESULT"));
        return {EJob::Relogin, {}, std::move(relogin)};
    }
    if (op == u"MNEWDATA") {
        if (field("TOTAL") == u"0")
            return {};
        // Base64 of a whole message; characters outside the alphabet (CR, LF) are skipped.
        const QByteArray decoded = QByteArray::fromBase64(Text().toLatin1());
        SParsedMessage carried = Parse(QString::fromUtf8(decoded));
        if (carried.job == EJob::NoCategory)
            carried.job = EJob::None;
        return carried;
    }
    if (op == u"USERLIST")
        return {EJob::UserList, {}, ParseUserList()};
    if (op == u"STATUS" || op == u"LOGONOFF") {
        const bool status = op == u"STATUS";
        SPresenceChange change{field("USERKEY"), field(status ? "STATE" : "LOGIN"), field("LOGINTYPE")};
        return {status ? EJob::Status : EJob::LogOnOff, {}, std::move(change)};
    }
    if (op == u"PASSWORD")
        return {EJob::Password, {}, SPasswordResult{ProtocolNumber(field("RESULT"))}};
    if (op == u"WEBAUTOLOGIN") {
        SWebLoginKey key{field("KEY"), ProtocolNumber(field("KIND")), field("PARAMETER"),
                         field("PARAMETER2")};
        return {EJob::WebLogin, {}, std::move(key)};
    }
    if (op == u"CLOSE") {
        DiagDetail(QStringLiteral("(GetTagName() == _T(CLOSE))"));
        return {EJob::Close, {}, SCloseOrder()};
    }
    if (op == u"NICKNAME")
        return {EJob::Nickname, {}, SNicknameChange{field("USERKEY"), field("NAME")}};
    if (op == u"FOLDERCREATE") {
        DiagDetail(QStringLiteral("Folder Create..................."));
        return {EJob::None, {}, SFolderCreated{field("NAME"), field("FOLDERKEY"), field("PFOLDERKEY")}};
    }
    if (op == u"USERADD")
        return {EJob::None,
                {},
                SFolderUsersAdded{field("RESULT"), field("FOLDERKEY"), LeadingFields(field("USERKEY"))}};
    if (op == u"PUSHALWAYS")
        return {EJob::None, {}, SPushAlwaysResult{field("RESULT"), field("ENABLE")}};
    return {}; // USERDEL and anything unknown
}

SLoginResult CXmlWork::ParseLogin()
{
    SLoginResult login;
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    login.RESULT = field("RESULT");
    if (login.RESULT == u"1") {
        login.USERKEY = field("USERKEY");
        login.USERNAME = field("USERNAME");
        login.NICKNAME = field("NICKNAME");
        login.LOCALPHONE = field("LOCALPHONE");
        login.ID = field("ID");
        login.DOMAIN = field("DOMAIN");
        login.MOBILEPHONE = field("MOBILEPHONE");
        login.SEX = ProtocolNumber(field("SEX"));
        login.MYSIP = field("MYSIP");
        login.MYSIPPASS = field("MYSIPPASS");
        login.RUNRESOURCE = field("RUNRESOURCE");
        login.DECIDE = ProtocolNumber(field("DECIDE"));
        login.CIRCULATION = ProtocolNumber(field("CIRCULATION"));
        login.MAIL = ProtocolNumber(field("MAIL"));
        login.MEMO = ProtocolNumber(field("MEMO"));
        login.REPORT = ProtocolNumber(field("REPORT"));
        login.TODO = ProtocolNumber(field("TODO"));
        login.BOARD = ProtocolNumber(field("BOARD"));
        login.NOTFILE = ProtocolNumber(field("NOTFILE"));
        login.SETPASSWORD = ProtocolNumber(field("SETPASSWORD"));
        login.AUTOLOGIN = ProtocolNumber(field("AUTOLOGIN"));
        login.AUTOLOGINKEY = field("AUTOLOGINKEY");
        login.MODE = field("MODE");
        login.PUSHALWAYS = field("PUSHALWAYS");
    }

    // Follow-up elements, each searched forward from the last one found, so they are
    // read only in the order MENU, DOMAIN, SUPPORT: a search ends at an element of a
    // later step (a MENU after the DOMAIN is not read).
    const auto findBefore = [this](const QString& wanted, QStringList laterSteps) {
        const CMarkupPos start = SavePos();
        while (FindElem()) {
            const QString tag = GetTagName();
            if (tag == wanted)
                return true;
            if (laterSteps.contains(tag))
                break;
        }
        RestorePos(start);
        return false;
    };
    if (findBefore(QStringLiteral("MENU"), {QStringLiteral("DOMAIN"), QStringLiteral("SUPPORT")})) {
        login.hasMenu = true;
        static const char* const kMenus[] = {"MAIL", "SMS",         "FAX",  "TIMECARD", "APPROVAL", "DIARY",
                                             "TODO", "CIRCULATION", "DISK", "BOARD",    "POSTIT"};
        for (const char* menu : kMenus)
            if (field(menu) == u"0")
                login.menusOff << QString::fromLatin1(menu);
    }
    if (findBefore(QStringLiteral("DOMAIN"), {QStringLiteral("SUPPORT")})) {
        login.hasDomains = true;
        login.domainCount = ProtocolNumber(field("COUNT"));
        IntoElem();
        // COUNT children from the first; the document ends the walk if COUNT overstates it.
        for (int i = 0; i < login.domainCount && FindElem(); ++i) {
            if (GetTagName() != u"ITEM")
                continue;
            login.domains.append({field("URL"), Text(), field("DOMAINKEY")});
        }
    }
    if (FindElem(QStringLiteral("SUPPORT"))) {
        login.hasSupport = true;
        login.SUPPORT = Text();
    }
    return login;
}

SUserListPart CXmlWork::ParseUserList()
{
    // Straight over the parsed rows: a full list is tens of thousands of them.
    SUserListPart part;
    part.CUR = Field(QStringLiteral("CUR"));
    part.TOTAL = Field(QStringLiteral("TOTAL"));
    const pugi::xml_node list = CurrentNode();
    CRowReader<SUtf8Values> reader;
    for (pugi::xml_node row = list.first_child(); row; row = row.next_sibling())
        if (row.type() == pugi::node_element)
            if (auto node = reader.Read(row.name(), CDocumentAttributes(row)))
                part.rows.push_back(std::move(node));
    return part;
}

bool CXmlWork::ParseScannedUserList(const QString& message, SParsedMessage& parsed)
{
    CUserListScanner& scanner = *m_userListScanner;
    if (!scanner.Begin(message))
        return false;
    // Rows are kept aside until the whole message is known to be plain: a fault
    // half-way gives nothing, and the document's way reads the message instead.
    SUserListPart part;
    {
        CRowReader<SUtf16Values> reader;
        QStringView tag;
        while (scanner.NextRow(tag))
            if (auto node = reader.Read(tag, CScannedAttributes(scanner)))
                part.rows.push_back(std::move(node));
    }
    if (!scanner.Finished()) {
        scanner.Release();
        return false;
    }
    Clear(); // no document was parsed for this message
    if (DiagDetailsOn())
        DiagDetail(COM_SOCKET::MessageLogLine(message));
    part.CUR = scanner.ListAttribute(u"CUR").toString();
    part.TOTAL = scanner.ListAttribute(u"TOTAL").toString();
    scanner.Release();
    parsed = {EJob::UserList, QStringLiteral("USERLIST"), std::move(part)};
    return true;
}

} // namespace COM_TXT
