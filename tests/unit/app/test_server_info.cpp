// The server description record: every key of server.xml with its default and
// whether a new fetch resets it, the rules between keys, the web host rules and the
// settings the fetch reads.
#include "app/CServerInfo.h"

#include "support/LogCapture.h"
#include "support/TestDirs.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kKey = QString::fromLatin1(SDiscoveryConfig::kDefaultPageKey);
const QString kHost = QStringLiteral("chat.acme.example");

// A description as a server sends it: the page key first, then the elements.
QString Doc(const QString& elements)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<server>\r\n<pagekey>") + kKey +
           QStringLiteral("</pagekey>\r\n") + elements + QStringLiteral("\r\n</server>\r\n");
}

CServerInfo Parsed(const QString& elements, const QString& host = kHost)
{
    CServerInfo info;
    info.ParseDocument(Doc(elements), host);
    return info;
}

using Getter = std::function<QString(const CServerInfo&)>;

Getter Int(int CServerInfo::*field)
{
    return [field](const CServerInfo& s) { return QString::number(s.*field); };
}
Getter Text(QString CServerInfo::*field)
{
    return [field](const CServerInfo& s) { return s.*field; };
}
Getter List(QStringList CServerInfo::*field)
{
    return [field](const CServerInfo& s) { return (s.*field).join(u','); };
}

struct KeyCase
{
    const char* element; // the element as the server writes it
    Getter value;
    const char* defaultValue;
    const char* parsedValue;
    bool kept; // survives the reset at the start of the next fetch
};

// clang-format off
const KeyCase kKeyTable[] = {
    {R"(<serverinfo ip="10.1.2.3" port="7080"/>)", Text(&CServerInfo::m_strServerInfoIp), "", "10.1.2.3", true},
    {R"(<serverinfo ip="10.1.2.3" port="7080"/>)", Int(&CServerInfo::m_nServerInfoPort), "0", "7080", true},
    {R"(<update version="2.1.0" filename="setup.run" filesize="4096"/>)", Text(&CServerInfo::m_strUpdateVersion), "", "2.1.0", true},
    {R"(<update version="2.1.0" filename="setup.run" filesize="4096"/>)", Text(&CServerInfo::m_strUpdateFileName), "", "setup.run", true},
    {R"(<update version="2.1.0" filename="setup.run" filesize="4096"/>)", Text(&CServerInfo::m_strUpdateFileSize), "", "4096", true},
    {"<title>Acme Talk</title>", Text(&CServerInfo::m_strTitle), "", "Acme Talk", true},
    {"<https>1</https>", Int(&CServerInfo::m_nHttps), "0", "1", true},
    {R"(<ssl port="7443">1</ssl>)", Int(&CServerInfo::m_nSsl), "0", "1", false},
    {R"(<ssl port="7443">1</ssl>)", Int(&CServerInfo::m_nSslPort), "0", "7443", false},
    {"<zip>1</zip>", Int(&CServerInfo::m_nZip), "0", "1", false},
    {"<groupware>0</groupware>", Int(&CServerInfo::m_nGroupware), "1", "0", false},
    {"<userlist>0</userlist>", Int(&CServerInfo::m_nUserList), "1", "0", false},
    {R"(<mail notmailusermenu="1" url="http://gw/m?id=%messengerid%">0</mail>)", Int(&CServerInfo::m_nMail), "1", "0", false},
    {R"(<mail notmailusermenu="1" url="http://gw/m?id=%messengerid%">0</mail>)", Int(&CServerInfo::m_nMailNotMailUserMenu), "0", "1", false},
    {R"(<mail notmailusermenu="1" url="http://gw/m?id=%messengerid%">0</mail>)", Text(&CServerInfo::m_strMailUrl), "", "http://gw/m?id=%messengerid%", false},
    {R"(<memo mx="640" my="480" st="2" memotop="0" memoconfirm="1" memotitletime="1">0</memo>)", Int(&CServerInfo::m_nMemo), "1", "0", false},
    {R"(<memo mx="640" my="480" st="2" memotop="0" memoconfirm="1" memotitletime="1">0</memo>)", Int(&CServerInfo::m_nMemoMx), "400", "640", false},
    {R"(<memo mx="640" my="480" st="2" memotop="0" memoconfirm="1" memotitletime="1">0</memo>)", Int(&CServerInfo::m_nMemoMy), "400", "480", false},
    {R"(<memo mx="640" my="480" st="2" memotop="0" memoconfirm="1" memotitletime="1">0</memo>)", Int(&CServerInfo::m_nMemoSt), "0", "2", false},
    {R"(<memo mx="640" my="480" st="2" memotop="0" memoconfirm="1" memotitletime="1">0</memo>)", Int(&CServerInfo::m_nMemoMemoTop), "1", "0", false},
    {R"(<memo mx="640" my="480" st="2" memotop="0" memoconfirm="1" memotitletime="1">0</memo>)", Int(&CServerInfo::m_nMemoMemoConfirm), "0", "1", false},
    {R"(<memo mx="640" my="480" st="2" memotop="0" memoconfirm="1" memotitletime="1">0</memo>)", Int(&CServerInfo::m_nMemoMemoTitleTime), "0", "1", false},
    {"<document>0</document>", Int(&CServerInfo::m_nDocument), "1", "0", false},
    {"<report>0</report>", Int(&CServerInfo::m_nReport), "1", "0", false},
    {"<todo>0</todo>", Int(&CServerInfo::m_nTodo), "1", "0", false},
    {"<chattodo>1</chattodo>", Int(&CServerInfo::m_nChatTodo), "0", "1", false},
    {"<cirular>0</cirular>", Int(&CServerInfo::m_nCirular), "1", "0", false},
    {"<board>0</board>", Int(&CServerInfo::m_nBoard), "1", "0", false},
    {"<punch>0</punch>", Int(&CServerInfo::m_nPunch), "1", "0", false},
    {R"(<filetrans filetranskind="2">0</filetrans>)", Int(&CServerInfo::m_nFileTrans), "1", "0", false},
    {R"(<filetrans filetranskind="2">0</filetrans>)", Int(&CServerInfo::m_nFileTransKind), "1", "2", false},
    {"<pcscreen>0</pcscreen>", Int(&CServerInfo::m_nPcScreen), "1", "0", false},
    {"<autologonoff>1</autologonoff>", Int(&CServerInfo::m_nAutoLogonOff), "0", "1", false},
    {"<webdisk>0</webdisk>", Int(&CServerInfo::m_nWebDisk), "1", "0", false},
    {"<postit>0</postit>", Int(&CServerInfo::m_nPostit), "1", "0", false},
    {"<encription>0</encription>", Int(&CServerInfo::m_nEncription), "1", "0", false},
    {"<remotecontrol>0</remotecontrol>", Int(&CServerInfo::m_nRemoteControl), "1", "0", false},
    {"<capture>0</capture>", Int(&CServerInfo::m_nCapture), "1", "0", false},
    {"<guest>0</guest>", Int(&CServerInfo::m_nGuest), "1", "0", false},
    {"<videochat>0</videochat>", Int(&CServerInfo::m_nVideoChat), "1", "0", false},
    {"<voicechat>0</voicechat>", Int(&CServerInfo::m_nVoiceChat), "1", "0", false},
    {"<cast>0</cast>", Int(&CServerInfo::m_nCast), "1", "0", false},
    {"<chatlog>0</chatlog>", Int(&CServerInfo::m_nChatLog), "1", "0", false},
    {"<memologinenable>1</memologinenable>", Int(&CServerInfo::m_nMemoLoginEnable), "0", "1", false},
    {"<mainmenu><file><lock/><sp/><login/></file><actions><postit/></actions><tool><guest/></tool></mainmenu>",
     List(&CServerInfo::m_mainMenuFile), "login,logoff,punchout,sp,chatlog,alramlog,receivefile,sp,lock,messengerend", "lock,sp,login", false},
    {"<mainmenu><file><lock/><sp/><login/></file><actions><postit/></actions><tool><guest/></tool></mainmenu>",
     List(&CServerInfo::m_mainMenuActions), "groupware,clouddisk,postit,fileencryption,sp,skype,usersearch", "postit", false},
    {"<mainmenu><file><lock/><sp/><login/></file><actions><postit/></actions><tool><guest/></tool></mainmenu>",
     List(&CServerInfo::m_mainMenuTool), "groupwareviewer,groupwareproxy,sp,videowizard,option", "guest", false},
    {"<mainleftmenu><talk/><memo/></mainleftmenu>", List(&CServerInfo::m_mainLeftMenu), "", "talk,memo", false},
    {"<traymenu><postit/><sp/><lock/></traymenu>", List(&CServerInfo::m_trayMenu), "", "postit,sp,lock", false},
    {"<mainpopupmenu_group><talk/><memo/></mainpopupmenu_group>", List(&CServerInfo::m_mainPopupMenuGroup), "", "talk,memo", false},
    {R"(<mainpopupmenu><talk/><changesortform kananame="1"/></mainpopupmenu>)", List(&CServerInfo::m_mainPopupMenu), "", "talk,changesortform", false},
    {R"(<mainpopupmenu><talk/><changesortform kananame="1"/></mainpopupmenu>)", Int(&CServerInfo::m_nChangeSortFormKanaName), "0", "1", false},
    {"<popuserinfo><name/><fax/><email/><handphone/></popuserinfo>", List(&CServerInfo::m_popUserInfo), "", "name,email,handphone", false},
    {"<treeonelevelclose>1</treeonelevelclose>", Int(&CServerInfo::m_nTreeOneLevelClose), "0", "1", false},
    {"<memoopened>0</memoopened>", Int(&CServerInfo::m_nMemoOpened), "1", "0", false},
    {"<remotecontrolreverse>1</remotecontrolreverse>", Int(&CServerInfo::m_nRemoteControlReverse), "0", "1", false},
    {"<serverhtml>1</serverhtml>", Int(&CServerInfo::m_nServerHtml), "0", "1", false},
    {R"(<realarm min="10">1</realarm>)", Int(&CServerInfo::m_nRealarm), "0", "1", false},
    {R"(<realarm min="10">1</realarm>)", Int(&CServerInfo::m_nRealarmMin), "0", "10", false},
    {R"(<videotalk quality="3">0</videotalk>)", Int(&CServerInfo::m_nVideoTalk), "1", "0", false},
    {R"(<videotalk quality="3">0</videotalk>)", Int(&CServerInfo::m_nVideoTalkQuality), "0", "3", true},
    {R"(<sms url="http://gw/sms">0</sms>)", Int(&CServerInfo::m_nSms), "1", "0", false},
    {R"(<sms url="http://gw/sms">0</sms>)", Text(&CServerInfo::m_strSmsUrl), "", "http://gw/sms", false},
    {"<fax>1</fax>", Int(&CServerInfo::m_nFax), "0", "1", false},
    {R"(<bottombanner url="http://gw/banner">1</bottombanner>)", Int(&CServerInfo::m_nBottomBanner), "0", "1", false},
    {R"(<bottombanner url="http://gw/banner">1</bottombanner>)", Text(&CServerInfo::m_strBottomBannerUrl), "", "http://gw/banner", false},
    {"<tiger>0</tiger>", Int(&CServerInfo::m_nTiger), "1", "0", false},
    {"<servergatefile>1</servergatefile>", Int(&CServerInfo::m_nServerGateFile), "0", "1", false},
    {"<servergatetele>1</servergatetele>", Int(&CServerInfo::m_nServerGateTele), "0", "1", false},
    {"<skype>1</skype>", Int(&CServerInfo::m_nSkype), "0", "1", false},
    {"<valmere>1</valmere>", Int(&CServerInfo::m_nValmere), "0", "1", false},
    {"<incheck>1</incheck>", Int(&CServerInfo::m_nInCheck), "0", "1", false},
    {"<outcheck>1</outcheck>", Int(&CServerInfo::m_nOutCheck), "0", "1", false},
    {"<serversetting>1</serversetting>", Int(&CServerInfo::m_nServerSetting), "0", "1", false},
    {R"(<usersearch menu="1">1</usersearch>)", Int(&CServerInfo::m_nUserSearch), "0", "1", false},
    {R"(<usersearch menu="1">1</usersearch>)", Int(&CServerInfo::m_nUserSearchMenu), "0", "1", false},
    {"<setdomain>gw.acme.example:8443</setdomain>", Text(&CServerInfo::m_strSetDomain), "", "gw.acme.example:8443", false},
    {"<mydocfile>1</mydocfile>", Int(&CServerInfo::m_nMyDocFile), "0", "1", false},
    {R"(<idletime time="15">1</idletime>)", Int(&CServerInfo::m_nIdleTime), "-1", "15", false},
    {R"(<locktime time="20">1</locktime>)", Int(&CServerInfo::m_nLockTime), "-1", "20", false},
    {R"(<logofftime time="60">1</logofftime>)", Int(&CServerInfo::m_nLogoffTime), "-1", "60", false},
    {R"(<newmemo day="7">3</newmemo>)", Int(&CServerInfo::m_nNewMemo), "0", "7", false},
    {"<screenshare>0</screenshare>", Int(&CServerInfo::m_nScreenShare), "1", "0", false},
    {"<windowstart>1</windowstart>", Int(&CServerInfo::m_nWindowStart), "0", "1", false},
    {"<tabchat>1</tabchat>", Int(&CServerInfo::m_nTabChat), "0", "1", false},
    {R"(<mobilefile all="1"/>)", Int(&CServerInfo::m_nMobileFileAll), "0", "1", false},
    {"<chatenter>0</chatenter>", Int(&CServerInfo::m_nChatEnter), "1", "0", false},
    {R"(<memotop hide="0"/>)", Int(&CServerInfo::m_nMemoTopHide), "1", "0", false},
    {R"(<SAVELOG filesize="1048576">0</SAVELOG>)", Int(&CServerInfo::m_nSaveLog), "1", "0", false},
    {R"(<SAVELOG filesize="1048576">0</SAVELOG>)", Int(&CServerInfo::m_nSaveLogFileSize), "5242880", "1048576", false},
    {"<serverphoto>1</serverphoto>", Int(&CServerInfo::m_nServerPhoto), "0", "1", false},
    {"<nickname>1</nickname>", Int(&CServerInfo::m_nNickname), "0", "1", true},
    {"<messengerstyle>NONE</messengerstyle>", Text(&CServerInfo::m_strMessengerStyle), "", "NONE", true},
    {"<balloon_info>0</balloon_info>", Int(&CServerInfo::m_nBalloonInfo), "1", "0", false},
    {"<showmyimage>1</showmyimage>", Int(&CServerInfo::m_nShowMyImage), "0", "1", true},
    {"<treephoto>1</treephoto>", Int(&CServerInfo::m_nTreePhoto), "0", "1", true},
    {R"(<manual url="http://gw/help"/>)", Text(&CServerInfo::m_strManualUrl), "", "http://gw/help", true},
    {R"(<chatwindow listuserinfo="1"/>)", Int(&CServerInfo::m_nChatWindowListUserInfo), "0", "1", false},
    {R"(<alarmdelay mail="30"/>)", Int(&CServerInfo::m_nAlarmDelayMail), "7", "30", false},
    {"<localchatsaveview>1</localchatsaveview>", Int(&CServerInfo::m_nLocalChatSaveView), "0", "1", false},
    {"<htmleditor>1</htmleditor>", Int(&CServerInfo::m_nHtmlEditor), "0", "1", true},
    {"<favtab>1</favtab>", Int(&CServerInfo::m_nFavTab), "0", "1", false},
    {"<newver>0</newver>", Int(&CServerInfo::m_nNewVer), "1", "0", false},
    {R"(<sip ip="10.9.9.9" port="5060" protocol="tcp" video="1">1</sip>)", Int(&CServerInfo::m_nSip), "0", "1", false},
    {R"(<sip ip="10.9.9.9" port="5060" protocol="tcp" video="1">1</sip>)", Text(&CServerInfo::m_strSipIp), "", "10.9.9.9", false},
    {R"(<sip ip="10.9.9.9" port="5060" protocol="tcp" video="1">1</sip>)", Text(&CServerInfo::m_strSipPort), "", "5060", false},
    {R"(<sip ip="10.9.9.9" port="5060" protocol="tcp" video="1">1</sip>)", Text(&CServerInfo::m_strSipProtocol), "", "tcp", false},
    {R"(<sip ip="10.9.9.9" port="5060" protocol="tcp" video="1">1</sip>)", Int(&CServerInfo::m_nSipVideo), "0", "1", false},
};
// clang-format on

TEST(ServerInfoRecord, EveryKeyHasItsDefaultItsValueAndItsResetRule)
{
    for (const KeyCase& row : kKeyTable) {
        SCOPED_TRACE(row.element);
        CServerInfo info;
        EXPECT_EQ(row.value(info), QString::fromUtf8(row.defaultValue)) << "default";
        info.ResetToDefaults();
        EXPECT_EQ(row.value(info), QString::fromUtf8(row.defaultValue)) << "reset of a fresh record";

        info.ParseDocument(Doc(QString::fromUtf8(row.element)), kHost);
        EXPECT_EQ(row.value(info), QString::fromUtf8(row.parsedValue)) << "read";

        // The next fetch starts with a reset.
        info.ResetToDefaults();
        EXPECT_EQ(row.value(info), QString::fromUtf8(row.kept ? row.parsedValue : row.defaultValue))
            << (row.kept ? "kept over the reset" : "back to the default");
    }
}

TEST(ServerInfoRecord, ForcedMinutesComeFromTheAttributeOnlyWhenTheTextAsksForIt)
{
    struct Case
    {
        const char* attributes;
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {R"( time="15")", "-1", -1},
        {R"( time="15")", "0", 0},
        {R"( time="15")", "1", 15},
        {R"( time="15")", "5", 15},
        {"", "1", 0},
        {R"( time="15")", "off", 0},
        {R"( time="x9")", "2", 0},
        {R"( time=" 30")", "1", 30},
    };
    for (const char* tag : {"idletime", "locktime", "logofftime"}) {
        for (const Case& c : cases) {
            const QString element =
                QStringLiteral("<%1%2>%3</%1>")
                    .arg(QLatin1String(tag), QLatin1String(c.attributes), QLatin1String(c.text));
            SCOPED_TRACE(element.toStdString());
            const CServerInfo info = Parsed(element);
            const int value = QLatin1String(tag) == u"idletime"   ? info.m_nIdleTime
                              : QLatin1String(tag) == u"locktime" ? info.m_nLockTime
                                                                  : info.m_nLogoffTime;
            EXPECT_EQ(value, c.expected);
        }
    }
}

TEST(ServerInfoRecord, NewMemoDayAttributeReplacesTheText)
{
    const std::pair<const char*, int> cases[] = {
        {R"(<newmemo day="7">3</newmemo>)", 7},
        {R"(<newmemo day="0">3</newmemo>)", 0},
        {R"(<newmemo day="soon">3</newmemo>)", 0},
        {"<newmemo>3</newmemo>", 3},
        {"<newmemo/>", 0},
    };
    for (const auto& [element, expected] : cases)
        EXPECT_EQ(Parsed(QString::fromUtf8(element)).m_nNewMemo, expected) << element;
}

TEST(ServerInfoRecord, ValmereTurnsCircularOffWhateverItsPlace)
{
    const std::pair<const char*, int> cases[] = {
        {"<valmere>1</valmere><cirular>1</cirular>", 0},
        {"<cirular>1</cirular><valmere>1</valmere>", 0},
        {"<valmere>1</valmere>", 0},
        {"<valmere>0</valmere><cirular>1</cirular>", 1},
        {"<valmere>2</valmere>", 1},
    };
    for (const auto& [elements, cirular] : cases)
        EXPECT_EQ(Parsed(QString::fromUtf8(elements)).m_nCirular, cirular) << elements;
}

TEST(ServerInfoRecord, EmptySipAddressBecomesTheConnectionHostWithoutItsPort)
{
    EXPECT_EQ(Parsed(QString(), QStringLiteral("chat.acme.example:8080")).m_strSipIp,
              QStringLiteral("chat.acme.example"));
    EXPECT_EQ(
        Parsed(QStringLiteral(R"(<sip ip="" port="5060">1</sip>)"), QStringLiteral("10.0.0.7")).m_strSipIp,
        QStringLiteral("10.0.0.7"));
    EXPECT_EQ(Parsed(QStringLiteral(R"(<sip ip="pbx.acme.example">1</sip>)")).m_strSipIp,
              QStringLiteral("pbx.acme.example"));
}

TEST(ServerInfoRecord, TabbedChatSwitchesTheHtmlComposerOffUntilALaterHtmlEditor)
{
    struct Case
    {
        int before; // htmleditor kept from the previous fetch
        const char* elements;
        int htmlEditor;
    };
    const Case cases[] = {
        {0, "<htmleditor>1</htmleditor><tabchat>1</tabchat>", 0},
        {0, "<tabchat>1</tabchat><htmleditor>1</htmleditor>", 1},
        {0, "<htmleditor>1</htmleditor><tabchat>0</tabchat>", 1},
        {1, "<tabchat>1</tabchat>", 0},
        {1, "<tabchat>2</tabchat>", 1},
        {1, "", 1},
    };
    for (const Case& c : cases) {
        CServerInfo info;
        info.m_nHtmlEditor = c.before;
        info.ResetToDefaults();
        info.ParseDocument(Doc(QString::fromUtf8(c.elements)), kHost);
        EXPECT_EQ(info.m_nHtmlEditor, c.htmlEditor) << c.before << " " << c.elements;
    }
}

TEST(ServerInfoRecord, LogFileSizeChangesOnlyForANonZeroAttribute)
{
    const std::pair<const char*, int> cases[] = {
        {R"(<SAVELOG filesize="2048">1</SAVELOG>)", 2048},
        {"<SAVELOG>1</SAVELOG>", 5242880},
        {R"(<SAVELOG filesize="0">1</SAVELOG>)", 5242880},
        {R"(<SAVELOG filesize="big">1</SAVELOG>)", 5242880},
        {R"(<SAVELOG filesize="2048">1</SAVELOG><SAVELOG>0</SAVELOG>)", 2048},
        {R"(<savelog filesize="2048">1</savelog>)", 5242880}, // the key is upper case
    };
    for (const auto& [elements, size] : cases)
        EXPECT_EQ(Parsed(QString::fromUtf8(elements)).m_nSaveLogFileSize, size) << elements;
}

TEST(ServerInfoRecord, MainMenuGroupsKeepOnlyTheirOwnItems)
{
    const CServerInfo info =
        Parsed(QStringLiteral("<mainmenu>"
                              "<file><todolist/><option/><sp/><guest/><statusmode/></file>"
                              "<tool><guest/><login/><videowizard/></tool>"
                              "<help><login/></help>"
                              "</mainmenu>"));
    EXPECT_EQ(info.m_mainMenuFile, QStringList({"todolist", "sp", "statusmode"}));
    EXPECT_EQ(info.m_mainMenuTool, QStringList({"guest", "videowizard"}));
    // A group the document leaves out keeps its default.
    EXPECT_EQ(info.m_mainMenuActions, CServerInfo::DefaultMainMenuActions());

    // Each accepted list in full, and a few that belong elsewhere.
    const std::pair<const char*, QStringList> accepted[] = {
        {"file",
         {"login", "logoff", "chatlog", "alramlog", "receivefile", "lock", "punchout", "messengerend",
          "todolist", "memolist", "statusmode", "memohistory", "sp"}},
        {"actions", {"groupware", "clouddisk", "postit", "fileencryption", "skype", "usersearch", "sp"}},
        {"tool", {"groupwareviewer", "groupwareproxy", "videowizard", "option", "sp", "guest"}},
    };
    for (const auto& [group, items] : accepted)
        for (const QString& item : items)
            EXPECT_TRUE(CServerInfo::IsAcceptedMainMenuItem(QLatin1String(group), item))
                << group << " " << item.toStdString();
    EXPECT_FALSE(CServerInfo::IsAcceptedMainMenuItem(QStringLiteral("file"), QStringLiteral("option")));
    EXPECT_FALSE(CServerInfo::IsAcceptedMainMenuItem(QStringLiteral("actions"), QStringLiteral("guest")));
    EXPECT_FALSE(CServerInfo::IsAcceptedMainMenuItem(QStringLiteral("tool"), QStringLiteral("Option")));
    EXPECT_FALSE(CServerInfo::IsAcceptedMainMenuItem(QStringLiteral("help"), QStringLiteral("sp")));
}

TEST(ServerInfoRecord, DefaultMenusComeBackWithEveryReset)
{
    CServerInfo info = Parsed(QStringLiteral("<mainmenu><file/><actions><sp/></actions><tool/></mainmenu>"
                                             "<traymenu><lock/></traymenu>"));
    EXPECT_TRUE(info.m_mainMenuFile.isEmpty());
    EXPECT_EQ(info.m_mainMenuActions, QStringList({"sp"}));
    info.ResetToDefaults();
    EXPECT_EQ(info.m_mainMenuFile, QStringList({"login", "logoff", "punchout", "sp", "chatlog", "alramlog",
                                                "receivefile", "sp", "lock", "messengerend"}));
    EXPECT_EQ(info.m_mainMenuActions, QStringList({"groupware", "clouddisk", "postit", "fileencryption", "sp",
                                                   "skype", "usersearch"}));
    EXPECT_EQ(info.m_mainMenuTool,
              QStringList({"groupwareviewer", "groupwareproxy", "sp", "videowizard", "option"}));
    EXPECT_TRUE(info.m_trayMenu.isEmpty());
}

TEST(ServerInfoRecord, ALaterElementOfTheSameKeyReplacesTheEarlierOne)
{
    const CServerInfo info =
        Parsed(QStringLiteral(R"(<zip>1</zip><zip>0</zip>)"
                              R"(<title>First</title><title>Second</title>)"
                              R"(<memo mx="500" my="300">1</memo><memo>0</memo>)"
                              R"(<traymenu><lock/></traymenu><traymenu><postit/><sp/></traymenu>)"
                              R"(<mainpopupmenu><changesortform kananame="1"/></mainpopupmenu>)"
                              R"(<mainpopupmenu><talk/></mainpopupmenu>)"
                              R"(<unknown>9</unknown>)"));
    EXPECT_EQ(info.m_nZip, 0);
    EXPECT_EQ(info.m_strTitle, QStringLiteral("Second"));
    // The later element is read whole: attributes it lacks read as 0.
    EXPECT_EQ(info.m_nMemo, 0);
    EXPECT_EQ(info.m_nMemoMx, 0);
    EXPECT_EQ(info.m_trayMenu, QStringList({"postit", "sp"}));
    EXPECT_EQ(info.m_mainPopupMenu, QStringList({"talk"}));
    EXPECT_EQ(info.m_nChangeSortFormKanaName, 0);
}

TEST(ServerInfoRecord, MalformedDocumentUsesWhatCouldBeRead)
{
    struct Case
    {
        const char* text;
        int zip;
        const char* title;
    };
    const Case cases[] = {
        // Cut off in the middle (as the size limit does).
        {"<server><pagekey>k</pagekey><zip>1</zip><title>A &amp; B</title><memo mx=\"5", 1, "A & B"},
        {"<server><zip>1</zip><title>T</ti", 1, "T"},
        // A wrong end tag ends what can be read.
        {"<server><zip>1</zip></wrong><title>T</title></server>", 1, ""},
        // Escapes are decoded exactly once, also when the document had to be mended.
        {"<server><title>&amp;lt;</title><zip>1</zip><broken", 1, "&lt;"},
        {"not xml at all", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        CServerInfo info;
        info.ParseDocument(QString::fromUtf8(c.text), kHost);
        EXPECT_EQ(info.m_nZip, c.zip) << c.text;
        EXPECT_EQ(info.m_strTitle, QString::fromUtf8(c.title)) << c.text;
        EXPECT_EQ(info.m_strSipIp, kHost) << c.text;
    }
}

TEST(ServerInfoRecord, PageKeyMustBePresentAndNotAtTheStart)
{
    const QString element = QStringLiteral("<pagekey>") + kKey + QStringLiteral("</pagekey>");
    const std::pair<QString, bool> cases[] = {
        {Doc(QString()), true},
        {QStringLiteral(" ") + element, true},
        {element + QStringLiteral("<server/>"), false},
        {element, false},
        {QStringLiteral("<server><pagekey>") + kKey.toLower() + QStringLiteral("</pagekey></server>"), false},
        {QStringLiteral("<server><pagekey>") + kKey.left(31) + QStringLiteral("</pagekey></server>"), false},
        {QStringLiteral("<server><pagekey> ") + kKey + QStringLiteral("</pagekey></server>"), false},
        {QStringLiteral("<html><body>404</body></html>"), false},
        {QString(), false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(CServerInfo::HasPageKey(text, kKey), accepted) << text.toStdString();
}

TEST(ServerInfoRecord, WebHostRules)
{
    SDiscoveryConfig defaults;
    defaults.defaultAddress = QStringLiteral("talk.orbelin.example");
    defaults.defaultWebHost = QStringLiteral("gw.orbelin.example");
    struct Case
    {
        const char* setDomain;
        int https;
        const char* host;
        const char* sslWebPort;
        const char* webPort;
        const char* webHost;
        const char* settingsWebHost; // the same host given as the settings domain
    };
    const Case cases[] = {
        {"", 0, "chat.acme.example", "", "", "chat.acme.example", "chat.acme.example"},
        {"", 0, "chat.acme.example", "8443", "8080", "chat.acme.example:8080", "chat.acme.example:8080"},
        {"", 1, "chat.acme.example", "8443", "8080", "chat.acme.example:8443", "chat.acme.example:8443"},
        {"", 1, "chat.acme.example", "", "8080", "chat.acme.example", "chat.acme.example"},
        {"", 2, "chat.acme.example", "8443", "8080", "chat.acme.example:8080", "chat.acme.example:8080"},
        // A port in the server field is the web server's and wins over the registry.
        {"", 0, "chat.acme.example:9090", "8443", "8080", "chat.acme.example:9090", "chat.acme.example:9090"},
        {"", 1, "10.0.0.5:9443", "8443", "", "10.0.0.5:9443", "10.0.0.5:9443"},
        // The default address stands for the default web host; not so for the domain.
        {"", 0, "talk.orbelin.example", "8443", "8080", "gw.orbelin.example", "talk.orbelin.example:8080"},
        {"", 1, "talk.orbelin.example", "", "", "gw.orbelin.example", "talk.orbelin.example"},
        // setdomain overrides everything.
        {"web.acme.example", 1, "talk.orbelin.example", "8443", "8080", "web.acme.example",
         "web.acme.example"},
        {"web.acme.example:81", 0, "chat.acme.example:9090", "", "8080", "web.acme.example:81",
         "web.acme.example:81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        CServerInfo info;
        info.m_strSetDomain = QString::fromUtf8(c.setDomain);
        info.m_nHttps = c.https;
        const SWebPorts ports{QString::fromUtf8(c.sslWebPort), QString::fromUtf8(c.webPort)};
        EXPECT_EQ(info.WebHost(QString::fromUtf8(c.host), defaults, ports), QString::fromUtf8(c.webHost));
        EXPECT_EQ(info.SettingsWebHost(QString::fromUtf8(c.host), ports),
                  QString::fromUtf8(c.settingsWebHost));
        EXPECT_EQ(info.WebScheme(), c.https == 1 ? QStringLiteral("https://") : QStringLiteral("http://"));
    }
}

TEST(ServerInfoRecord, PeerAddressAndSecurePortComeFromServerInfo)
{
    CServerInfo info = Parsed(QStringLiteral(R"(<serverinfo ip="10.1.2.3" port="7080"/><ssl>1</ssl>)"));
    EXPECT_EQ(info.PeerAddress(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(info.SecurePort(), 7080);
    info = Parsed(QStringLiteral(R"(<serverinfo ip="10.1.2.3" port="7080"/><ssl port="7443">1</ssl>)"));
    EXPECT_EQ(info.SecurePort(), 7443);
}

TEST(ServerInfoSettings, DeploymentValuesAndWebPortsComeFromTheSettings)
{
    TestDir dir;
    {
        QSettings empty(dir.Path(QStringLiteral("empty.ini")), QSettings::IniFormat);
        const SDiscoveryConfig config = SDiscoveryConfig::Load(empty);
        EXPECT_EQ(config.pageKey, kKey);
        EXPECT_TRUE(SDiscoveryConfig::IsPageKey(config.pageKey));
        EXPECT_EQ(config.defaultAddress, QLatin1String(SDiscoveryConfig::kDefaultAddress));
        EXPECT_EQ(config.defaultWebHost, QLatin1String(SDiscoveryConfig::kDefaultWebHost));
        const SWebPorts ports = SWebPorts::Load(empty);
        EXPECT_TRUE(ports.sslWebPort.isEmpty());
        EXPECT_TRUE(ports.webPort.isEmpty());
    }
    {
        QSettings set(dir.Path(QStringLiteral("set.ini")), QSettings::IniFormat);
        set.setValue(QStringLiteral("Server/PageKey"), QStringLiteral("0123456789abcdef0123456789ABCDEF"));
        set.setValue(QStringLiteral("Server/DefaultAddress"), QStringLiteral("talk.acme.example"));
        set.setValue(QStringLiteral("Server/DefaultWebHost"), QStringLiteral("gw.acme.example:8080"));
        set.setValue(QStringLiteral("sslWebPort"), QString(600, u'4'));
        set.setValue(QStringLiteral("WebPort"), QStringLiteral("8080"));
        const SDiscoveryConfig config = SDiscoveryConfig::Load(set);
        EXPECT_EQ(config.pageKey, QStringLiteral("0123456789abcdef0123456789ABCDEF"));
        EXPECT_EQ(config.defaultAddress, QStringLiteral("talk.acme.example"));
        EXPECT_EQ(config.defaultWebHost, QStringLiteral("gw.acme.example:8080"));
        const SWebPorts ports = SWebPorts::Load(set);
        EXPECT_EQ(ports.sslWebPort, QString(512, u'4'));
        EXPECT_EQ(ports.webPort, QStringLiteral("8080"));
    }
    for (const QString& bad : {QStringLiteral("0123456789abcdef0123456789abcdeg"), QStringLiteral("1234"),
                               QStringLiteral("0123456789abcdef0123456789abcdef0")}) {
        QSettings set(dir.Path(QStringLiteral("bad.ini")), QSettings::IniFormat);
        set.setValue(QStringLiteral("Server/PageKey"), bad);
        LogCapture log;
        EXPECT_EQ(SDiscoveryConfig::Load(set).pageKey, kKey) << bad.toStdString();
        EXPECT_FALSE(log.Matching(QStringLiteral("Server/PageKey")).isEmpty());
    }
}

} // namespace
