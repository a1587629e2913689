// The history browser of a real client against the reference server: opened from the
// menu, the last week's conversations come from the server's archive, a chosen one is
// read below the list, a period and a keyword search again, and a local history file
// made with the sqlite3 tool takes over the search.
#include "DevServerDesk.h"

#include "app/CAppMenus.h"
#include "history/CLocalHistory.h"
#include "ui/CDlgChatHistory.h"
#include "ui/COHtmlView.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QStringList Row(const QTreeWidget* list, int i)
{
    const QTreeWidgetItem* item = list->topLevelItem(i);
    return {item->text(0), item->text(1), item->text(2), item->text(3)};
}

} // namespace

TEST(HistoryWindowWithServer, ServerArchiveThenALocalFile)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company(), devtest::TestConfig()));
    SClient arvid;
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    const QString me = arvid.data.m_session.OwnKey();
    const QString brana = server->Company().UserById(QStringLiteral("brana"))->key;
    SRV::CServerStore& store = server->Store();
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 at = now.addSecs(-3600).toMSecsSinceEpoch();
    const QString room = store.CreateRoom({me, brana}, QStringLiteral("1"), at - 1000);
    ASSERT_TRUE(store.AddMessage(room, brana, QStringLiteral("<b>Budget</b> & plans"), {}, {}, {}, at));
    ASSERT_TRUE(store.AddMessage(room, me, QStringLiteral("Agreed"), {}, {}, {}, at + 1000));
    // Three weeks ago: outside the first week, inside a month.
    const qint64 old = now.addDays(-21).toMSecsSinceEpoch();
    ASSERT_TRUE(store.AddMessage(room, brana, QStringLiteral("Old news"), {}, {}, {}, old));

    arvid.window->RunAppCommand(AppCommand::ChatLog);
    DLG_UI::CDlgChatHistory* history = arvid.window->History();
    ASSERT_TRUE(history);
    history->Server().SetUseSystemProxy(false);
    history->Open();
    QTreeWidget* list = history->List();
    ASSERT_TRUE(WaitUntil([&] { return list->topLevelItemCount() > 0; }));
    EXPECT_EQ(history->FromDate()->date(), now.addSecs(-604800).date());
    EXPECT_EQ(history->ToDate()->date(), now.date());
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QStringList row = Row(list, 0);
    EXPECT_EQ(row[0], QStringLiteral("Brana Volkova"));
    EXPECT_EQ(row[3], QStringLiteral("S"));
    EXPECT_EQ(history->Status()->text(), QStringLiteral("1 found"));

    // The conversation below the list, its markup shown as text.
    list->setCurrentItem(list->topLevelItem(0));
    ASSERT_TRUE(WaitUntil([&] { return history->View()->toPlainText().contains(QStringLiteral("Agreed")); }));
    EXPECT_TRUE(history->View()->toPlainText().contains(QStringLiteral("<b>Budget</b> & plans")));

    // A month reaches the old message too; a keyword narrows it again.
    history->ChoosePeriod(1);
    ASSERT_TRUE(WaitUntil([&] { return history->Status()->text() == QStringLiteral("2 found"); }));
    history->Keyword()->setText(QStringLiteral("old"));
    history->Search();
    ASSERT_TRUE(WaitUntil([&] { return history->Status()->text() == QStringLiteral("1 found"); }));

    // A local history file takes over the search.
    TestDir dir;
    const QString file = dir.Path(QStringLiteral("arvid@local.dat"));
    const QString today = now.date().toString(QStringLiteral("yyyyMMdd"));
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {file, QStringLiteral("CREATE TABLE t_mess_saveu(TIME,X,USERNAME,CNT,TXT);"
                                       "CREATE TABLE t_mess_saveb(TIME,X,USERNAME,CNT,TXT);"
                                       "INSERT INTO t_mess_saveu VALUES('") +
                            today +
                            QStringLiteral("101500','','Brana|Corin|','2','Brana::\nlocal <i>talk</i>');")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().constData();
    history->Keyword()->clear();
    history->UseLocalFile(file);
    ASSERT_TRUE(WaitUntil([&] { return history->Status()->text() == QStringLiteral("1 found"); }));
    EXPECT_EQ(Row(list, 0),
              (QStringList{QStringLiteral("Brana,Corin,"), QStringLiteral("local <i>talk</i>"),
                           now.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:15:00"),
                           QStringLiteral("U")}));
    list->setCurrentItem(list->topLevelItem(0));
    ASSERT_TRUE(
        WaitUntil([&] { return history->View()->toPlainText().contains(QStringLiteral("<i>talk</i>")); }));

    // Not a history file: said so, nothing listed.
    history->UseLocalFile(dir.Write(QStringLiteral("notes.dat"), "just some text, not a database"));
    ASSERT_TRUE(
        WaitUntil([&] { return history->Status()->text().contains(QStringLiteral("not a chat history")); }));
    EXPECT_EQ(list->topLevelItemCount(), 0);
}
