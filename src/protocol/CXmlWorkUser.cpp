// The handler of category USER: login results and follow-up questions, the directory
// download, presence and nickname changes, password and web-login answers, the
// server's order to close and the results of the user's own folder edits.
#include "CXmlWork.h"

#include "app/CMainData.h"
#include "app/ProtocolNumbers.h"
#include "resources/DiagLog.h"

namespace COM_TXT {

namespace {

constexpr int kDefaultListEntries = 10000;

// COUNT of a presence list: empty means the default cap; negative means none.
int ListCount(const QString& count)
{
    return count.isEmpty() ? kDefaultListEntries : qMax(0, ProtocolNumber(count));
}

// Fields of a comma-separated list, from the first up to the first empty one.
QStringList LeadingFields(const QString& text)
{
    QStringList fields;
    for (const QString& field : text.split(QLatin1Char(','))) {
        if (field.isEmpty())
            break;
        fields << field;
    }
    return fields;
}

} // namespace

int CXmlWork::ParseUser()
{
    if (!IntoElem() || !FindElem())
        return 0;
    const QString op = GetTagName();
    SSessionValues& session = m_pData->m_session;
    CDirectory& directory = m_pData->m_directory;

    if (op == u"LOGIN")
        return ParseLogin();
    if (op == u"LOGINREQ") {
        for (const char* name : {"USB", "MAC", "CARD", "CARDKEY"})
            m_listResult << Field(QString::fromLatin1(name));
        session.deviceQuestion = m_listResult;
        return 1111;
    }
    if (op == u"RELOGIN") {
        const QString status = Field(QStringLiteral("STATUS"));
        const QString count = Field(QStringLiteral("COUNT"));
        m_nResult = ProtocolNumber(Field(QStringLiteral("RESULT")));
        directory.ApplyStatusList(status, ListCount(count));
        return 131;
    }
    if (op == u"MNEWDATA") {
        if (Field(QStringLiteral("TOTAL")) == u"0")
            return 0;
        // Base64 of a whole message; characters outside the alphabet (CR, LF) are skipped.
        const QByteArray decoded = QByteArray::fromBase64(Text().toLatin1());
        const int code = Parse(QString::fromUtf8(decoded));
        return code == kNoCategory ? 0 : code;
    }
    if (op == u"USERLIST")
        return ParseUserList();
    if (op == u"STATUS") {
        m_strResult[1] = Field(QStringLiteral("USERKEY"));
        m_strResult[3] = Field(QStringLiteral("STATE"));
        directory.UpdateStatus(m_strResult[1], ProtocolNumber(m_strResult[3]),
                               Field(QStringLiteral("LOGINTYPE")));
        return 138;
    }
    if (op == u"LOGONOFF") {
        m_strResult[1] = Field(QStringLiteral("USERKEY"));
        m_strResult[3] = Field(QStringLiteral("LOGIN"));
        directory.UpdateStatus(m_strResult[1], ProtocolNumber(m_strResult[3]),
                               Field(QStringLiteral("LOGINTYPE")));
        return 139;
    }
    if (op == u"PASSWORD") {
        m_nResult = ProtocolNumber(Field(QStringLiteral("RESULT")));
        return 142;
    }
    if (op == u"WEBAUTOLOGIN") {
        m_strResult[1] = Field(QStringLiteral("KEY"));
        m_nResult = ProtocolNumber(Field(QStringLiteral("KIND")));
        m_listResult << Field(QStringLiteral("PARAMETER")) << Field(QStringLiteral("PARAMETER2"));
        return 120;
    }
    if (op == u"CLOSE") {
        DiagLog(QStringLiteral("(GetTagName() == _T(CLOSE))"));
        return 132;
    }
    if (op == u"NICKNAME") {
        const QString key = Field(QStringLiteral("USERKEY"));
        const QString name = Field(QStringLiteral("NAME"));
        if (!key.isEmpty() && key == session.OwnKey())
            session.myInfo.NICKNAME = name;
        directory.UpdateNickname(key, name);
        return 144;
    }
    if (op == u"FOLDERCREATE") {
        const QString name = Field(QStringLiteral("NAME"));
        const QString folderKey = Field(QStringLiteral("FOLDERKEY"));
        const QString parentKey = Field(QStringLiteral("PFOLDERKEY"));
        DiagLog(QStringLiteral("Folder Create..................."));
        if (TreeCtrlItem* folder = directory.FindDepartment(folderKey)) {
            folder->NAME = name; // a rename
        } else if (parentKey == u"0") {
            TreeCtrlItem* root = directory.FindDepartment(QStringLiteral("-1"));
            if (root) {
                TreeCtrlItem fresh(name);
                fresh.KEY = folderKey;
                fresh.PKEY = QStringLiteral("-1");
                fresh.nodeType = 7;
                fresh.folderFlag = 1;
                directory.CopyNodeUnder(fresh, *root);
            }
        }
        return 0;
    }
    if (op == u"USERADD") {
        if (Field(QStringLiteral("RESULT")) != u"1")
            return 0;
        TreeCtrlItem* folder = directory.FindDepartment(Field(QStringLiteral("FOLDERKEY")));
        if (!folder)
            return 0;
        for (const QString& key : LeadingFields(Field(QStringLiteral("USERKEY"))))
            if (const TreeCtrlItem* user = directory.FindUser(key))
                directory.CopyNodeUnder(*user, *folder);
        return 0;
    }
    if (op == u"PUSHALWAYS") {
        if (Field(QStringLiteral("RESULT")) == u"1")
            m_pData->m_setting.m_bPushAlways = ProtocolNumber(Field(QStringLiteral("ENABLE"))) != 0;
        return 0;
    }
    return 0; // USERDEL and anything unknown
}

int CXmlWork::ParseLogin()
{
    SSessionValues& session = m_pData->m_session;
    session.strLoginResult = Field(QStringLiteral("RESULT"));
    if (session.strLoginResult == u"1") {
        TreeCtrlItem& me = session.myInfo;
        me.KEY = Field(QStringLiteral("USERKEY"));
        me.NAME = Field(QStringLiteral("USERNAME"));
        me.NICKNAME = Field(QStringLiteral("NICKNAME"));
        me.LOCALPHONE = Field(QStringLiteral("LOCALPHONE"));
        session.strLoginId = Field(QStringLiteral("ID"));
        session.strDomain = Field(QStringLiteral("DOMAIN"));
        me.MOBILEPHONE = Field(QStringLiteral("MOBILEPHONE"));
        me.SEX = ProtocolNumber(Field(QStringLiteral("SEX")));
        session.strMySip = Field(QStringLiteral("MYSIP"));
        session.strMySipPass = Field(QStringLiteral("MYSIPPASS"));
        session.bVoiceTalk = !session.strMySip.isEmpty() && !session.strMySipPass.isEmpty();
        session.strRunResource = Field(QStringLiteral("RUNRESOURCE"));
        session.nDecide = ProtocolNumber(Field(QStringLiteral("DECIDE")));
        session.nCirculation = ProtocolNumber(Field(QStringLiteral("CIRCULATION")));
        session.nMail = ProtocolNumber(Field(QStringLiteral("MAIL")));
        session.nMemo = ProtocolNumber(Field(QStringLiteral("MEMO")));
        session.nReport = ProtocolNumber(Field(QStringLiteral("REPORT")));
        session.nTodo = ProtocolNumber(Field(QStringLiteral("TODO")));
        session.nBoard = ProtocolNumber(Field(QStringLiteral("BOARD")));
        session.nNotFile = ProtocolNumber(Field(QStringLiteral("NOTFILE")));
        session.nSetPassword = ProtocolNumber(Field(QStringLiteral("SETPASSWORD")));
        session.nAutoLogin = ProtocolNumber(Field(QStringLiteral("AUTOLOGIN")));
        session.strAutoLoginKey = Field(QStringLiteral("AUTOLOGINKEY"));
        session.strLoginMode = Field(QStringLiteral("MODE"));
        if (Field(QStringLiteral("PUSHALWAYS")) != u"1")
            m_pData->m_setting.m_bPushAlways = false;
        m_pData->m_directory.SetOwnKey(me.KEY);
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
        static const char* const kMenus[] = {"MAIL", "SMS",         "FAX",  "TIMECARD", "APPROVAL", "DIARY",
                                             "TODO", "CIRCULATION", "DISK", "BOARD",    "POSTIT"};
        for (const char* menu : kMenus) {
            const QString name = QString::fromLatin1(menu);
            if (Field(name) == u"0" && !session.menusOff.contains(name))
                session.menusOff << name;
        }
    }
    if (findBefore(QStringLiteral("DOMAIN"), {QStringLiteral("SUPPORT")})) {
        const int count = ProtocolNumber(Field(QStringLiteral("COUNT")));
        if (count >= 1)
            session.bMultiDomain = true;
        IntoElem();
        session.domains.clear();
        session.domains.append({QString(), QStringLiteral("전체,total"), QString()});
        session.domains.append({QString(), QStringLiteral("즐겨,total"), QStringLiteral("FAVORITE")});
        // COUNT children from the first; the document ends the walk if COUNT overstates it.
        for (int i = 0; i < count && FindElem(); ++i) {
            if (GetTagName() != u"ITEM")
                continue;
            session.domains.append(
                {Field(QStringLiteral("URL")), Text(), Field(QStringLiteral("DOMAINKEY"))});
        }
    }
    if (FindElem(QStringLiteral("SUPPORT"))) {
        const QString support = Text();
        session.bSupportActivedRoom = support.contains(QStringLiteral("ACTIVEDROOM"));
        session.bSupportRoomName = support.contains(QStringLiteral("ROOMNAME"));
    }
    return 101;
}

void CXmlWork::AddRow(const QString& tag)
{
    auto node = std::make_unique<TreeCtrlItem>(Field(QStringLiteral("NAME")));
    if (tag == u"DIR" || tag == u"DIRFAV" || tag == u"FAV") {
        node->KEY = Field(QStringLiteral("KEY"));
        node->PKEY = Field(QStringLiteral("PKEY"));
        node->HEADER = Field(QStringLiteral("HEADER"));
        node->nodeType = tag == u"DIR" ? 0 : tag == u"DIRFAV" ? 1 : 2;
        node->folderFlag = tag == u"FAV" ? 1 : 0;
        m_pData->m_directory.AddDepartment(std::move(node));
        return;
    }
    node->LONGNAME = Field(QStringLiteral("LONGNAME"));
    node->NICKNAME = Field(QStringLiteral("NICKNAME"));
    node->KEY = Field(QStringLiteral("KEY"));
    node->PKEY = Field(QStringLiteral("PKEY"));
    node->GANANAME = Field(QStringLiteral("GANANAME"));
    node->SetLoginType(Field(QStringLiteral("LOGINTYPE")));
    node->STATUS = ProtocolNumber(Field(QStringLiteral("STATUS")));
    node->EMAIL = Field(QStringLiteral("EMAIL"));
    node->LONGPOSITION = Field(QStringLiteral("LONGPOSITION"));
    node->POSITION = Field(QStringLiteral("POSITION"));
    node->MOBILEPHONE = Field(QStringLiteral("MOBILEPHONE"));
    node->PHONE = Field(QStringLiteral("PHONE"));
    node->LOCALPHONE = Field(QStringLiteral("LOCALPHONE"));
    node->SEX = ProtocolNumber(Field(QStringLiteral("SEX")));
    node->DUTY_NAME = Field(QStringLiteral("DUTY_NAME"));
    node->BASEGROUP = Field(QStringLiteral("BASEGROUP"));
    node->PHOTOTIME = Field(QStringLiteral("PHOTOTIME"));
    node->SIP = Field(QStringLiteral("SIP"));
    node->favoriteEntry = tag == u"ITEMFAV" ? 1 : 0;
    m_pData->m_directory.AddUser(std::move(node));
}

int CXmlWork::ParseUserList()
{
    QString cur = Field(QStringLiteral("CUR"));
    QString total = Field(QStringLiteral("TOTAL"));
    if (cur.isEmpty())
        cur = QStringLiteral("0");
    if (total.isEmpty())
        total = QStringLiteral("0");
    CDirectory& directory = m_pData->m_directory;
    const int part = ProtocolNumber(cur);
    if (cur == u"0") {
        directory.RemoveUserData();
        directory.CreateFavoritesRoot(m_pData->Text(QStringLiteral("FAVORITES")));
        m_nLastUserListPart = -1;
    }
    if (IntoElem()) {
        while (FindElem()) {
            const QString tag = GetTagName();
            if (tag == u"DIR" || tag == u"DIRFAV" || tag == u"FAV" || tag == u"ITEM" || tag == u"ITEMFAV")
                AddRow(tag);
        }
    }
    m_nResult = cur == total ? 1 : 0;
    // A download that runs past its total or repeats a part would be asked for again
    // and again: call it finished instead.
    if (m_nResult == 0 && (part > ProtocolNumber(total) || (cur != u"0" && part <= m_nLastUserListPart))) {
        DiagLog(QStringLiteral("directory part %1 of %2 does not progress; download ends").arg(cur, total));
        m_nResult = 1;
    }
    m_nLastUserListPart = part;
    m_strResult[0] = cur;
    m_strResult[1] = total;
    return 103;
}

} // namespace COM_TXT
