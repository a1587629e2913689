// Every request document, spelled out by hand: envelope, attribute order, CR LF
// placement and escapes exactly as the server reads them.
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"

#include <gtest/gtest.h>

#include <functional>

using COM_TXT::CXmlWork;

namespace {

// Builds the expected text of a request: CR LF after <XML>, after the VER element and after the
// category's start tag, then the inner text as given, then both end tags with nothing between
// them. The category fills both its start and end tag through %1.
QString Envelope(const char* category, QByteArrayView inner)
{
    return QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<%1>\r\n%2</%1></XML>")
        .arg(QLatin1String(category), QString::fromUtf8(inner));
}

// Fills the CMainData fields the builders read: own key and name, sort setting 0, chat font face,
// size and colour, the chat format pair, and one directory user U2 whose name holds double quotes.
struct Session
{
    CMainData data;
    Session(int zip = 0)
    {
        // m_nZip decides whether LOGIN and RELOGIN add ZIP="1": the rows with zip 1 expect it and
        // the others do not.
        data.m_server.m_nZip = zip;
        data.m_session.myInfo.KEY = QStringLiteral("U1");
        data.m_session.myInfo.NAME = QStringLiteral("Dana Kim");
        data.m_setting.m_nTreeItemSort = 0;
        data.m_setting.m_chatFont.face = QStringLiteral("Noto Sans");
        data.m_setting.m_chatFont.size = QStringLiteral("10");
        data.m_setting.m_chatFont.color = QStringLiteral("RGB(255,0,16)");
        data.m_setting.m_chatCf = {QStringLiteral("CF"), QStringLiteral("3")};
        // The quotes in U2's name come out escaped in ROOMCREATE, where the name is taken from
        // this directory entry.
        auto u2 = std::make_unique<TreeCtrlItem>(QStringLiteral("Lee \"Jo\""));
        u2->KEY = QStringLiteral("U2");
        data.m_directory.AddUser(std::move(u2));
    }
};

// One request: a trace label, the builder call, the whole text expected, and the zip setting for
// its Session, 0 unless given.
struct RequestRow
{
    const char* name;
    std::function<QString(CXmlWork&)> build;
    QString expected;
    int zip = 0;
};

TEST(Requests, GoldenDocuments)
{
    using W = CXmlWork;
    // Each SMemoFile is a name, key and size, as the expected FILE elements show: the name as
    // text, the key as FILEKEY and the size as SIZE.
    const QList<W::SMemoFile> twoFiles = {
        {QStringLiteral("a.txt"), QStringLiteral("F1"), QStringLiteral("10")},
        {QStringLiteral("b.png"), QStringLiteral("F2"), QStringLiteral("20")}};
    // LOGIN writes PUNCH="0" when none is given and puts ZIP after DEVICE. Sort setting 0 gives
    // SORT="JOBTITLE", and DOMAIN goes before LANGUAGE only when not empty. ROOMLIST leaves out
    // empty attributes, and in ROOMCREATE only U2, the one user in the directory, gets a NAME.
    // Numbers up to the largest unsigned 64-bit value are written in full. MFILEREQ puts the
    // thumbnail text straight after the FILE start tag, writes an empty THUMBNAIL before MFILEREQ,
    // and takes FILETYPE from the name's extension.
    const RequestRow rows[] = {
        // USER
        {"login, no compression offered",
         [](W& w) { return w.MakeLogin("kim", "p&w\"", "orbelin.test", "", ""); },
         Envelope("USER",
                  "<LOGIN ID=\"kim\" PASS=\"p&amp;w&quot;\" DOMAIN=\"orbelin.test\" AUTOLOGINKEY=\"\" "
                  "MODE=\"\" PUNCH=\"0\" DEVICE=\"WINDOWS\"/>")},
        {"silent login with compression",
         [](W& w) { return w.MakeLogin("kim", "pw", "d", "AK", "SILENT", "2"); },
         Envelope("USER", "<LOGIN ID=\"kim\" PASS=\"pw\" DOMAIN=\"d\" AUTOLOGINKEY=\"AK\" MODE=\"SILENT\" "
                          "PUNCH=\"2\" DEVICE=\"WINDOWS\" ZIP=\"1\"/>"),
         1},
        {"device answer", [](W& w) { return w.MakeLoginRes("u", "00-11", "7"); },
         Envelope("USER", "<LOGINRES>\r\n<LOGINAUTH USB=\"u\" MAC=\"00-11\" CARD=\"7\"/></LOGINRES>")},
        {"relogin", [](W& w) { return w.MakeRelogin(); }, Envelope("USER", "<RELOGIN USERKEY=\"U1\"/>")},
        {"relogin with compression", [](W& w) { return w.MakeRelogin(); },
         Envelope("USER", "<RELOGIN USERKEY=\"U1\" ZIP=\"1\"/>"), 1},
        {"user list, sort 0 is by job title, no domain", [](W& w) { return w.MakeUserList(""); },
         Envelope("USER", "<USERLIST USERKEY=\"U1\" SORT=\"JOBTITLE\" LANGUAGE=\"ko\"/>")},
        {"user list in a domain",
         [](W& w) {
             // Only the USERLIST text is returned; the keep-alive built just before leaves no
             // trace in it.
             w.MakeLive(); // builders start from an empty document every time
             return w.MakeUserList("d2");
         },
         Envelope("USER", "<USERLIST USERKEY=\"U1\" SORT=\"JOBTITLE\" DOMAIN=\"d2\" LANGUAGE=\"ko\"/>")},
        {"status", [](W& w) { return w.MakeStatus(3); },
         Envelope("USER", "<STATUS STATE=\"3\" USERKEY=\"U1\"/>")},
        {"nickname with markup", [](W& w) { return w.MakeNickname("a<b>'c'"); },
         Envelope("USER", "<NICKNAME NAME=\"a&lt;b&gt;&apos;c&apos;\" USERKEY=\"U1\"/>")},
        {"logout", [](W& w) { return w.MakeLogout(); }, Envelope("USER", "<LOGOUT PUNCH=\"0\"/>")},
        {"unlock check", [](W& w) { return w.MakePassword("kim", "pw"); },
         Envelope("USER", "<PASSWORD ID=\"kim\" VALUE=\"pw\"/>")},
        {"web login", [](W& w) { return w.MakeWebAutoLogin(18, "w1", "FK"); },
         Envelope("USER", "<WEBAUTOLOGIN KIND=\"18\" PARAMETER=\"w1\" PARAMETER2=\"FK\"/>")},
        {"push always", [](W& w) { return w.MakePushAlways(false); },
         Envelope("USER", "<PUSHALWAYS ENABLE=\"0\"/>")},
        // CHAT
        {"room for three, one unknown to the directory",
         [](W& w) { return w.MakeRoomCreate("T9", "U1|U2|X7", 3); },
         Envelope(
             "CHAT",
             "<ROOMCREATE TAG=\"T9\">\r\n<ROOM WHO=\"U1\"/><ROOM WHO=\"U2\" NAME=\"Lee &quot;Jo&quot;\"/>"
             "<ROOM WHO=\"X7\"/></ROOMCREATE>")},
        {"invite",
         [](W& w) {
             // Invitees keep the order given, and the room key and own key come before the ROOM
             // elements.
             return w.MakeRoomInvite("R1", {"U2", "U3"});
         },
         Envelope("CHAT", "<ROOMINVITE ROOMKEY=\"R1\" USERKEY=\"U1\">\r\n<ROOM WHO=\"U2\"/><ROOM WHO=\"U3\"/>"
                          "</ROOMINVITE>")},
        {"message", [](W& w) { return w.MakeMsg("R1", "hi \"you\" & <me>"); },
         Envelope("CHAT",
                  "<MSG ROOMKEY=\"R1\" USERKEY=\"U1\" FONT=\"Noto Sans|10|RGB(255,0,16)\" FORMAT=\"CF\" "
                  "FORMATSIZE=\"3\">hi \"you\" &amp; &lt;me&gt;</MSG>\r\n")},
        {"message acknowledged", [](W& w) { return w.MakeMsgResult("R1", "000123"); },
         Envelope("CHAT", "<MSGRESULT ROOMKEY=\"R1\" NUMBER=\"000123\"/>")},
        {"room name", [](W& w) { return w.MakeRoomName("Team", "R1"); },
         Envelope("CHAT", "<ROOMNAME NAME=\"Team\" ROOMKEY=\"R1\"/>")},
        {"window deactivated", [](W& w) { return w.MakeActivedRoom(false, "R1"); },
         Envelope("CHAT", "<ACTIVEDROOM ACTIVE=\"0\" ROOMKEY=\"R1\"/>")},
        {"room one", [](W& w) { return w.MakeRoomOne("R1"); }, Envelope("CHAT", "<ROOMONE ROOMKEY=\"R1\"/>")},
        {"typing", [](W& w) { return w.MakeTyping("R1", true); },
         Envelope("CHAT", "<TYPING ROOMKEY=\"R1\" USERKEY=\"U1\" STATUS=\"1\" USERNAME=\"Dana Kim\"/>")},
        {"room out", [](W& w) { return w.MakeRoomOut("R1", "U2"); },
         Envelope("CHAT", "<ROOMOUT ROOMKEY=\"R1\" USERKEY=\"U2\"/>")},
        {"all read", [](W& w) { return w.MakeAllRead("R1"); },
         Envelope("CHAT", "<ALLREAD ROOMKEY=\"R1\" USERKEY=\"U1\"/>")},
        {"room list, all empty", [](W& w) { return w.MakeRoomList("", "", ""); },
         Envelope("CHAT", "<ROOMLIST/>")},
        {"room list refresh", [](W& w) { return w.MakeRoomList("", "1700000000000", "UPDATE"); },
         Envelope("CHAT", "<ROOMLIST STATUSTIME=\"1700000000000\" MODE=\"UPDATE\"/>")},
        {"history page", [](W& w) { return w.MakeGetTalk("R1", 9007199254740993LL, "", 30, "DESC"); },
         Envelope("CHAT", "<GETTALK ROOMKEY=\"R1\" FROM_MESSAGE_NUMBER=\"9007199254740993\" LASTTIME=\"\" "
                          "COUNT=\"30\" SORT=\"DESC\"/>")},
        {"remote", [](W& w) { return w.MakeRemote("U2"); },
         Envelope("CHAT", "<REMOTE MYKEY=\"U1\" OTHERKEY=\"U2\"/>")},
        {"remote result, address before the keys",
         [](W& w) { return w.MakeRemoteResult("R1", "10.0.0.2", "5500", "U1", "U2", "1"); },
         Envelope("CHAT",
                  "<REMOTERESULT ROOMKEY=\"R1\" IP=\"10.0.0.2\" PORT=\"5500\" MYKEY=\"U1\" OTHERKEY=\"U2\" "
                  "RESULT=\"1\"/>")},
        {"remote start", [](W& w) { return w.MakeRemoteStart("R1", "U1", "U2"); },
         Envelope("CHAT", "<REMOTESTART ROOMKEY=\"R1\" MYKEY=\"U1\" OTHERKEY=\"U2\"/>")},
        // ALARM
        {"memo received", [](W& w) { return w.MakeMemoRevDataResult("44"); },
         Envelope("ALARM", "<MEMOREVDATARESULT INDEX=\"44\"/>")},
        {"time card", [](W& w) { return w.MakeTimecard(); }, Envelope("ALARM", "<TIMECARD/>")},
        {"keep-alive", [](W& w) { return w.MakeLive(); }, Envelope("ALARM", "<LIVE/>")},
        {"new memos", [](W& w) { return w.MakeNewMemoReq("7"); },
         Envelope("ALARM", "<NEWMEMOREQ OLDDAY=\"7\"/>")},
        {"memo with two attachments after it",
         [twoFiles](W& w) {
             return w.MakeMemoSendData({"U2", "U3"}, "body & more", true, false, twoFiles);
         },
         Envelope("ALARM",
                  "<MEMOSENDDATA USERKEY=\"U3,U2,\" SENDUSERKEY=\"U1\" CHECKMEMO=\"1\">body &amp; more"
                  "</MEMOSENDDATA>\r\n<FILE FILEKEY=\"F1\" SIZE=\"10\">a.txt</FILE>\r\n"
                  "<FILE FILEKEY=\"F2\" SIZE=\"20\">b.png</FILE>\r\n")},
        {"to-do memo without receipt", [](W& w) { return w.MakeMemoSendData({"U2"}, "x", false, true, {}); },
         Envelope("ALARM",
                  "<MEMOSENDDATA USERKEY=\"U2,\" SENDUSERKEY=\"U1\" TODO=\"1\">x</MEMOSENDDATA>\r\n")},
        {"favorite", [](W& w) { return w.MakeFavorite("G", "D1", "DEL"); },
         Envelope("ALARM", "<FAVORITE TARGET=\"G\" KEY=\"D1\" MODE=\"DEL\"/>")},
        {"call", [](W& w) { return w.MakeSip("U2", true); },
         Envelope("ALARM", "<SIP FROM_USERKEY=\"U1\" TO_USERKEY=\"U2\" VIDEO=\"1\"/>")},
        {"call registered", [](W& w) { return w.MakeSipResult("S1", "U2", "U1"); },
         Envelope("ALARM", "<SIPRESULT SIPKEY=\"S1\" RESULT=\"1\" FROM_USERKEY=\"U2\" TO_USERKEY=\"U1\"/>")},
        {"call closed", [](W& w) { return w.MakeSipClose("S1", "U2", "U1"); },
         Envelope("ALARM", "<SIPCLOSE SIPKEY=\"S1\" FROM_USERKEY=\"U2\" TO_USERKEY=\"U1\"/>")},
        {"call hung up", [](W& w) { return w.MakeSipHangup("S1", "U2", "U1"); },
         Envelope("ALARM", "<SIPHANGUP SIPKEY=\"S1\" FROM_USERKEY=\"U2\" TO_USERKEY=\"U1\"/>")},
        {"call answered", [](W& w) { return w.MakeSipAnswer("S1", "U2", "U1"); },
         Envelope("ALARM", "<SIPANSWER SIPKEY=\"S1\" FROM_USERKEY=\"U2\" TO_USERKEY=\"U1\"/>")},
        // FILE
        {"file offer with thumbnail",
         [](W& w) { return w.MakeMFileReq("100", "R1", "", "clip.mov", "U2", "TH"); },
         QStringLiteral(
             "<XML>\r\n<VER>20150915</VER>\r\n<FILE>TH\r\n<THUMBNAIL/><MFILEREQ SIZE=\"100\" ROOMKEY=\"R1\" "
             "PATH=\"\" NAME=\"clip.mov\" RECVER=\"U2\" FILETYPE=\"VIDEO\"/><THUMBNAIL>TH</THUMBNAIL>\r\n"
             "</FILE></XML>")},
        {"file offer without thumbnail",
         [](W& w) { return w.MakeMFileReq("5", "R1", "", "a.Tiff", "U2", ""); },
         QStringLiteral(
             "<XML>\r\n<VER>20150915</VER>\r\n<FILE>\r\n<THUMBNAIL/><MFILEREQ SIZE=\"5\" ROOMKEY=\"R1\" "
             "PATH=\"\" NAME=\"a.Tiff\" RECVER=\"U2\" FILETYPE=\"IMAGE\"/><THUMBNAIL/></FILE></XML>")},
        {"file finished", [](W& w) { return w.MakeMFileFinish("FK"); },
         Envelope("FILE", "<MFILEFINISH FILEKEY=\"FK\"/>")},
        {"file wanted", [](W& w) { return w.MakeMFileWant("R1", "12", 18446744073709551615ULL); },
         Envelope("FILE", "<MFILEWANT ROOMKEY=\"R1\" NUMBER=\"12\" TIMESTAMP=\"18446744073709551615\"/>")},
        // GUEST
        {"guest list", [](W& w) { return w.MakeGuestList(); }, Envelope("GUEST", "<GUESTLIST/>")},
        {"guest login", [](W& w) { return w.MakeGuestAdd("Visitor"); },
         Envelope("GUEST", "<GUESTADD NAME=\"Visitor\"/>")},
        {"guest room", [](W& w) { return w.MakeGuestRoom("G5"); },
         Envelope("GUEST", "<GUESTROOM GUESTKEY=\"G5\"/>")},
        // USERFOLDER
        {"folder add", [](W& w) { return w.MakeUserAdd("F1", "U2,U3,", "D1"); },
         Envelope("USERFOLDER", "<USERADD FOLDERKEY=\"F1\" USERKEY=\"U2,U3,\" GROUPKEY=\"D1\"/>")},
        {"folder remove", [](W& w) { return w.MakeUserDel("F1", "U2", "D1"); },
         Envelope("USERFOLDER", "<USERDEL FOLDERKEY=\"F1\" USERKEY=\"U2\" GROUPKEY=\"D1\"/>")},
        {"folder create", [](W& w) { return w.MakeFolderCreate("Team", "0", ""); },
         Envelope("USERFOLDER", "<FOLDERCREATE NAME=\"Team\" PFOLDERKEY=\"0\" FOLDERKEY=\"\"/>")},
        {"folder delete", [](W& w) { return w.MakeFolderDel("F1"); },
         Envelope("USERFOLDER", "<FOLDERDEL FOLDERKEY=\"F1\"/>")},
    };
    // Each row gets its own Session with its zip and a CXmlWork bound to that data, and the built
    // text is compared whole.
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        Session session(row.zip);
        CXmlWork work(&session.data);
        EXPECT_EQ(row.build(work), row.expected);
    }
}

TEST(Requests, SortSettingAndLanguage)
{
    // Settings 2 and 3 give NAME and KANA; 0, 1, 4 and -1 all give JOBTITLE.
    const std::pair<int, const char*> sorts[] = {{0, "JOBTITLE"}, {1, "JOBTITLE"}, {2, "NAME"},
                                                 {3, "KANA"},     {4, "JOBTITLE"}, {-1, "JOBTITLE"}};
    for (const auto& [setting, sort] : sorts) {
        Session session;
        session.data.m_setting.m_nTreeItemSort = setting;
        // Loading from empty paths leaves no language code, and the assertion below makes sure of
        // it. The check is therefore that LANGUAGE is left out rather than written empty.
        session.data.m_lang.Load(QString(), QString()); // no language code at all
        ASSERT_TRUE(session.data.m_lang.Code().isEmpty());
        CXmlWork work(&session.data);
        EXPECT_EQ(
            work.MakeUserList(""),
            Envelope("USER", QStringLiteral("<USERLIST USERKEY=\"U1\" SORT=\"%1\"/>").arg(sort).toUtf8()))
            << setting;
    }
}

TEST(Requests, FileTypeFromTheExtension)
{
    // The extension is the text after the last dot, compared without case: "a.b.JPG" is IMAGE,
    // while "pic.png.txt" and a trailing dot are ETC. A name with no dot counts whole, so "gif" is
    // IMAGE and "notes" ETC. "jpeg" is not taken as an image and gives ETC.
    const std::pair<const char*, const char*> cases[] = {
        {"clip.mov", "VIDEO"},  {"photo.jpeg", "ETC"},  {"scan.Tiff", "IMAGE"}, {"a.b.JPG", "IMAGE"},
        {"movie.mp4", "VIDEO"}, {"notes", "ETC"},       {"gif", "IMAGE"},       {"archive.", "ETC"},
        {"x.avi", "VIDEO"},     {"pic.png.txt", "ETC"}, {"b.bmp", "IMAGE"},     {"", "ETC"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(CXmlWork::FileTypeOf(QString::fromUtf8(name)), QString::fromLatin1(type)) << name;
}

TEST(Requests, FontColourIsAlwaysWrittenInRange)
{
    // Each component is clamped to 0..255 and missing ones become 0: "RGB(300,-4,7)" writes
    // "RGB(255,0,7)", "RGB(9)" writes "RGB(9,0,0)", and an empty colour writes "RGB(0,0,0)".
    const std::pair<const char*, const char*> cases[] = {{"RGB(1,2,3)", "RGB(1,2,3)"},
                                                         {"RGB(300,-4,7)", "RGB(255,0,7)"},
                                                         {"", "RGB(0,0,0)"},
                                                         {"RGB(9)", "RGB(9,0,0)"}};
    for (const auto& [stored, written] : cases) {
        Session session;
        session.data.m_setting.m_chatFont.color = QString::fromUtf8(stored);
        CXmlWork work(&session.data);
        // Only the tail of FONT is matched: size 10 from the Session, then the colour and the
        // closing quote.
        EXPECT_TRUE(work.MakeMsg("R", "t").contains(QStringLiteral("|10|%1\"").arg(QLatin1String(written))))
            << stored;
    }
}

} // namespace
