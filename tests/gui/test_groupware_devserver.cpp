// Groupware pages opened from the messenger, signed in, with a real client and the
// reference server: a notice of a new approval comes up, its click asks for a one-time
// key, and the page opens with a key the server takes once.
#include "DevServerDesk.h"

#include "app/CMainCommands.h"
#include "ui/CNoticeDesk.h"
#include "ui/CTaskbarNotifier.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Status and body of a GET, as the browser would fetch the page.
int Fetch(const QUrl& url, QByteArray* body = nullptr)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    WaitUntil([&] { return reply->isFinished(); });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body)
        *body = reply->readAll();
    reply->deleteLater();
    return status;
}

} // namespace

TEST(GroupwareWithServer, AnApprovalNoticeOpensItsPageSignedInOnce)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company(), devtest::TestConfig()));
    SClient arvid;
    arvid.data.m_setting.m_bDocAlarm = true;
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    QList<QUrl> opened;
    arvid.Pane()->Commands().SetUrlOpener([&](const QUrl& url) { opened << url; });

    // The server announces a new approval for Arvid.
    ASSERT_GT(server->Messenger().Push(
                  QStringLiteral(
                      "<XML><VER>20150915</VER><ALARM><DOC KIND=\"1\" NEW=\"1\" SENDER=\"Brana Volkova\" "
                      "URL=\"A7\">Budget 2027</DOC></ALARM></XML>"),
                  QStringLiteral("U001")),
              0);
    ASSERT_TRUE(WaitUntil([&] {
        const DLG_UI::CTaskbarNotifier* popup = arvid.window->NewestPopup();
        return popup && popup->Kind() == 5;
    }));
    DLG_UI::CTaskbarNotifier* popup = arvid.window->NewestPopup();
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(120, 60));

    ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.size(), 1);
    const QUrl page = opened[0];
    EXPECT_EQ(page.path(), QStringLiteral("/cgi-bin/NEW/summary_arg.do"));
    EXPECT_EQ(page.query(),
              QStringLiteral("foo=login&move=approval&key=") + QUrlQuery(page).queryItemValue("key"));
    // The browser is signed in with it once; the same address again is refused.
    QByteArray body;
    EXPECT_EQ(Fetch(page, &body), 200);
    EXPECT_TRUE(body.contains("<h1>Approvals</h1>")) << body.constData();
    EXPECT_TRUE(body.contains("Arvid Kesselring"));
    EXPECT_EQ(Fetch(page), 403);
}
