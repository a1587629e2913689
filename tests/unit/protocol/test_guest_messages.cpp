// Incoming GUEST messages: the job code of each operation and the record it carries.
// A visitor's name is whatever he typed: it comes through as one field, whatever
// characters it holds, and never runs into his key.
#include "protocol/CXmlWork.h"

#include "support/QtPrinters.h"
#include "support/RecordFields.h"

#include <gtest/gtest.h>

#include <vector>

using COM_TXT::CXmlWork;
using COM_TXT::EJob;
using COM_TXT::SGuestEntry;

namespace {

// Wraps one operation fragment in the XML, VER and GUEST envelope, so each case spells out only
// the operation. The fragment is read as UTF-8, so escaped bytes in the list cases arrive as the
// characters they encode.
QString Guest(const char* inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><GUEST>") + QString::fromUtf8(inner) +
           QStringLiteral("</GUEST></XML>");
}

// One row of the table: a trace label, the whole message, the job code expected as a plain int,
// and the record's fields as RecordFields renders them.
struct GuestCase
{
    const char* name;
    QString message;
    int code;
    QStringList fields;
};

TEST(GuestMessages, EveryOperationGivesItsCodeAndRecord)
{
    // Add results give 401 even with an empty key, room results give 403 (A) and 404 (G), and
    // anything unknown gives 0 with no fields. The operation name is matched with its case.
    // Attributes with empty values are expected to be absent: ROOMKEY="" and GUESTNAME="" leave
    // only GUESTKEY and RESULT.
    const std::vector<GuestCase> cases = {
        {"the visitor is waiting",
         Guest("<GUESTADDRESULT KEY=\"G3F9A0C11D2E4B5A6\"/>"),
         401,
         {"KEY=G3F9A0C11D2E4B5A6"}},
        {"the server did not take the visitor", Guest("<GUESTADDRESULT KEY=\"\"/>"), 401, {}},
        {"room made",
         Guest("<GUESTROOMRESULTA ROOMKEY=\"R12\" GUESTKEY=\"G01\" GUESTNAME=\"Pat\" RESULT=\"Y\"/>"),
         403,
         {"ROOMKEY=R12", "GUESTKEY=G01", "GUESTNAME=Pat", "RESULT=Y"}},
        {"taken by someone else",
         Guest("<GUESTROOMRESULTA ROOMKEY=\"\" GUESTKEY=\"G01\" GUESTNAME=\"\" RESULT=\"N\"/>"),
         403,
         {"GUESTKEY=G01", "RESULT=N"}},
        {"the visitor's side",
         Guest("<GUESTROOMRESULTG ROOMKEY=\"R12\" USERKEY=\"U001\" USERNAME=\"Arvid Berg\"/>"),
         404,
         {"ROOMKEY=R12", "USERKEY=U001", "USERNAME=Arvid Berg"}},
        {"unknown operation", Guest("<GUESTREMOVE KEY=\"G01\"/>"), 0, {}},
        {"lower-case operation is unknown", Guest("<guestaddresult KEY=\"G01\"/>"), 0, {}},
        {"empty category", Guest(""), 0, {}},
    };
    for (const GuestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh CXmlWork per case keeps one parse from carrying into the next.
        CXmlWork work;
        const COM_TXT::SParsedMessage parsed = work.Parse(c.message);
        // The job is an enum; casting it lets it be compared with the numeric codes in the table.
        EXPECT_EQ(int(parsed.job), c.code);
        EXPECT_EQ(RecordFields(parsed), c.fields);
    }
}

TEST(GuestMessages, RoomIsMadeOnlyOnAnUpperCaseY)
{
    const struct
    {
        const char* result;
        bool made;
    } cases[] = {{"Y", true}, {"N", false}, {"y", false}, {"1", false}, {"", false}, {"YES", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        CXmlWork work;
        // Every attribute but RESULT is fixed, so RESULT alone decides Made().
        const QString message =
            QStringLiteral("<XML><VER>20150915</VER><GUEST><GUESTROOMRESULTA ROOMKEY=\"R12\" "
                           "GUESTKEY=\"G01\" GUESTNAME=\"Pat\" RESULT=\"%1\"/></GUEST></XML>")
                .arg(QString::fromLatin1(c.result));
        const COM_TXT::SParsedMessage answer = work.Parse(message);
        // An ASSERT ends the whole test on the first miss, so As is reached only for a room-taken
        // record, and its pointer is checked before use.
        ASSERT_EQ(answer.job, EJob::GuestRoomTaken);
        const auto* taken = answer.As<COM_TXT::SGuestRoomTaken>();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->Made(), c.made);
    }
}

// Expected guests, each a NAME and KEY pair, in the order the server listed them.
struct ListCase
{
    const char* name;
    QString message;
    QList<SGuestEntry> guests;
};

TEST(GuestMessages, ListKeepsEveryNameApartFromItsKey)
{
    // Both empty forms give no guests. The five predefined entities are decoded once, while
    // numeric references stay literal. Bars stay inside the name or key and never split them, and
    // a missing KEY gives an empty key. Only GUESTITEM children of the list count; their own
    // children and other elements are skipped.
    const std::vector<ListCase> cases = {
        {"no visitor waits", Guest("<GUESTLISTRESULT/>"), {}},
        {"no visitor waits, element written out", Guest("<GUESTLISTRESULT></GUESTLISTRESULT>"), {}},
        {"visitors in the server's order",
         Guest("<GUESTLISTRESULT><GUESTITEM NAME=\"Pat\" KEY=\"G02\"/><GUESTITEM NAME=\"Ann\" "
               "KEY=\"G01\"/></GUESTLISTRESULT>"),
         {{"Pat", "G02"}, {"Ann", "G01"}}},
        {"a name with a bar, angle brackets and an ampersand",
         Guest("<GUESTLISTRESULT><GUESTITEM NAME=\"A|b &lt;c&gt; &amp; d\" KEY=\"G7\"/></GUESTLISTRESULT>"),
         {{"A|b <c> & d", "G7"}}},
        {"bars at either end of the name and in the key",
         Guest("<GUESTLISTRESULT><GUESTITEM NAME=\"|x|\" KEY=\"G|8\"/></GUESTLISTRESULT>"),
         {{"|x|", "G|8"}}},
        {"quotes and an apostrophe",
         Guest("<GUESTLISTRESULT><GUESTITEM NAME=\"&quot;Jo&apos;s&quot;\" KEY=\"G9\"/></GUESTLISTRESULT>"),
         {{"\"Jo's\"", "G9"}}},
        {"character references stay as they stand",
         Guest("<GUESTLISTRESULT><GUESTITEM NAME=\"&#124;x&#x7C;\" KEY=\"G10\"/></GUESTLISTRESULT>"),
         {{"&#124;x&#x7C;", "G10"}}},
        {"an empty name and a missing key",
         Guest(
             "<GUESTLISTRESULT><GUESTITEM NAME=\"\" KEY=\"G11\"/><GUESTITEM NAME=\"Bo\"/></GUESTLISTRESULT>"),
         {{"", "G11"}, {"Bo", ""}}},
        {"other children are passed over",
         Guest("<GUESTLISTRESULT><COUNT N=\"2\"/><GUESTITEM NAME=\"Pat\" KEY=\"G02\"><X/></GUESTITEM>"
               "<GUEST NAME=\"no\" KEY=\"G99\"/></GUESTLISTRESULT>"),
         {{"Pat", "G02"}}},
        {"Korean name",
         Guest("<GUESTLISTRESULT><GUESTITEM NAME=\"\xEA\xB9\x80\xEB\xAF\xBC\" "
               "KEY=\"G12\"/></GUESTLISTRESULT>"),
         {{QString::fromUtf8("\xEA\xB9\x80\xEB\xAF\xBC"), "G12"}}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        CXmlWork work;
        const COM_TXT::SParsedMessage parsed = work.Parse(c.message);
        ASSERT_EQ(parsed.job, EJob::GuestList);
        EXPECT_EQ(parsed.operation, QStringLiteral("GUESTLISTRESULT"));
        const auto* list = parsed.As<COM_TXT::SGuestList>();
        ASSERT_NE(list, nullptr);
        // Sizes are asserted first, so indexing both lists below stays in range.
        ASSERT_EQ(list->guests.size(), c.guests.size());
        for (qsizetype i = 0; i < c.guests.size(); ++i) {
            // Streaming i names the failing entry.
            EXPECT_EQ(list->guests[i].NAME, c.guests[i].NAME) << i;
            EXPECT_EQ(list->guests[i].KEY, c.guests[i].KEY) << i;
        }
    }
}

// When one GUEST element holds two operations, the first, GUESTADDRESULT, sets the job and record,
// and the list after it is ignored.
TEST(GuestMessages, OnlyTheFirstOperationCounts)
{
    CXmlWork work;
    const COM_TXT::SParsedMessage parsed =
        work.Parse(Guest("<GUESTADDRESULT KEY=\"G1\"/><GUESTLISTRESULT><GUESTITEM NAME=\"x\" "
                         "KEY=\"y\"/></GUESTLISTRESULT>"));
    EXPECT_EQ(parsed.job, EJob::GuestAdd);
    ASSERT_NE(parsed.As<COM_TXT::SGuestAdded>(), nullptr);
    EXPECT_EQ(parsed.As<COM_TXT::SGuestAdded>()->KEY, QStringLiteral("G1"));
}

} // namespace
