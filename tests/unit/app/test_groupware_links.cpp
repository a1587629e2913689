// The groupware pages' addresses for every web-login kind, the mail template, the time
// card's answers and the unread counters' update identifiers, written from the table
// of the pages, never from our own constants.
#include "app/CGroupwareLinks.h"

#include <gtest/gtest.h>

namespace {

// Renders the page address as a fully encoded string against one fixed base, so each expectation
// pins the exact percent-encoding. Rows that expect an empty string need the returned URL to print
// as nothing.
QString Address(int kind, const QString& key, bool groupware = false, const QString& parameter = {},
                const QStringList& colleagues = {})
{
    return CGroupwareLinks::PageUrl(QStringLiteral("http://gw.test:8080"), kind, key, groupware, parameter,
                                    colleagues)
        .toString(QUrl::FullyEncoded);
}

} // namespace

TEST(GroupwareLinks, EveryKindOpensItsPageWithTheKeyEncoded)
{
    // Each row gives a web-login kind, the groupware flag, and the address expected for key "k&1".
    // The ampersand must arrive as %26 so it cannot split the query. Kind 8 is listed twice
    // because the flag picks between the summary page (move=memo) and the ?mod=key&main=memo form.
    // Kinds 14 and 16 both expect move=stime, and kind 7 alone goes to write.do.
    const struct
    {
        int kind;
        bool groupware;
        const char* address; // "" for kinds that open no page
    } cases[] = {
        {2, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&key=k%261"},
        {3, false, ""}, // the web disk is a program, not a page
        {4, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=mail&key=k%261"},
        {5, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=approval&key=k%261"},
        {6, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=report&key=k%261"},
        {7, false, "http://gw.test:8080/cgi-bin/NEW/write.do?&act=write&key=k%261"},
        {8, true, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=memo&key=k%261"},
        {8, false, "http://gw.test:8080/?mod=key&main=memo&key=k%261"},
        {9, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=todo&key=k%261"},
        {10, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=circular&key=k%261"},
        {12, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=fax&key=k%261"},
        {13, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=sms2&key=k%261"},
        {14, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=stime&key=k%261"},
        {15, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=etime&key=k%261"},
        {16, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=stime&key=k%261"},
        {18, false, ""}, // keys for memo windows
        {19, false, "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=nasmap&key=k%261"},
        {23, false, ""},
        {1, false, ""},
        {17, false, ""},
    };
    for (const auto& row : cases) {
        // Names the kind in any failure, since one loop covers every row.
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(Address(row.kind, QStringLiteral("k&1"), row.groupware), QString::fromLatin1(row.address));
    }
}

TEST(GroupwareLinks, TheBoardCarriesItsItemAndPagesForColleaguesTheirKeys)
{
    // The board's item goes into etc= and is encoded whole: "B7&x=1 2" becomes B7%26x%3D1%202, so
    // its & and = do not open new query fields.
    EXPECT_EQ(
        Address(11, QStringLiteral("K"), false, QStringLiteral("B7&x=1 2")),
        QStringLiteral(
            "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=board&etc=B7%26x%3D1%202&key=K"));
    // Colleague keys are joined with a comma, and the joined value is encoded as one. So "U1#" and
    // "U2" give U1%23%2CU2 in pkey, placed after key.
    EXPECT_EQ(
        Address(13, QStringLiteral("K"), false, {}, {QStringLiteral("U1#"), QStringLiteral("U2")}),
        QStringLiteral(
            "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=sms2&key=K&pkey=U1%23%2CU2"));
}

TEST(GroupwareLinks, OnlyWebAddressesAreOpened)
{
    // A file URL, a javascript URL, an empty base and an http base with no host must all yield an
    // invalid URL; only the https base below is accepted.
    for (const char* base : {"file:///etc", "javascript:alert(1)//", "", "http://"}) {
        SCOPED_TRACE(base);
        EXPECT_FALSE(CGroupwareLinks::PageUrl(QString::fromLatin1(base), 2, QStringLiteral("k")).isValid());
    }
    EXPECT_TRUE(
        CGroupwareLinks::PageUrl(QStringLiteral("https://gw.test"), 2, QStringLiteral("k")).isValid());
}

TEST(GroupwareLinks, TheMailTemplateTakesTheLoginAndPasswordEncoded)
{
    const struct
    {
        const char* templ;
        const char* address; // "" when nothing may be opened
    } cases[] = {
        {"https://mail.test/login?u=%messengerid%&p=%messengerpass%",
         "https://mail.test/login?u=arvid&p=p%26w%3D1%20x%23"},
        {"www.mail.test/?id=%messengerid%", "http://www.mail.test/?id=arvid"},
        {"file:///home/%messengerid%", ""},
        {"mailto:%messengerid%@x.test", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.templ);
        EXPECT_EQ(CGroupwareLinks::MailTemplateUrl(QString::fromLatin1(row.templ), QStringLiteral("arvid"),
                                                   QStringLiteral("p&w=1 x#"))
                      .toString(QUrl::FullyEncoded),
                  QString::fromLatin1(row.address));
    }
}

TEST(GroupwareLinks, TimeCardAnswersAfterTheirFirstEightCharacters)
{
    // The first eight characters of each answer are skipped and the rest decides both keys. "1}"
    // gives the check keys, "1,09:02}" a problem on leaving but a check on arrival, "-2}" the
    // already keys, and "-3}" PUNCH_INOUTEMPTY and PUNCH_OUTCKECKALREADY. Any other rest,
    // including none, gives PUNCH_OUTPROBLEM on leaving and nothing on arrival. The guillemet rows
    // show the count is in characters, since skipping eight bytes would cut into the closing
    // guillemet.
    const struct
    {
        const char* answer;
        const char* leaving;
        const char* arrival; // "" shows nothing
    } cases[] = {
        {"{result:1}", "PUNCH_OUTCHECK", "PUNCH_INCHECK"},
        {"{result:1,09:02}", "PUNCH_OUTPROBLEM", "PUNCH_INCHECK"},
        {"{result:-2}", "PUNCH_OUTCKECKALREADY", "PUNCH_INCKECKALREADY"},
        {"{result:-3}", "PUNCH_INOUTEMPTY", "PUNCH_OUTCKECKALREADY"},
        {"\u00abresult\u00bb1}", "PUNCH_OUTCHECK", "PUNCH_INCHECK"}, // 8 characters, 10 bytes
        {"\u00abresult\u00bb-2}", "PUNCH_OUTCKECKALREADY", "PUNCH_INCKECKALREADY"},
        {"{result:0}", "PUNCH_OUTPROBLEM", ""},
        {"{result:", "PUNCH_OUTPROBLEM", ""}, // exactly the 8 skipped
        {"1}", "PUNCH_OUTPROBLEM", ""},       // shorter than what is skipped
        {"", "PUNCH_OUTPROBLEM", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.answer);
        // Both keys are read from the same answer, so one row checks the leaving and arrival paths
        // together.
        EXPECT_EQ(CGroupwareLinks::LeavingAnswerKey(row.answer), QString::fromLatin1(row.leaving));
        EXPECT_EQ(CGroupwareLinks::ArrivalAnswerKey(row.answer), QString::fromLatin1(row.arrival));
    }
}

TEST(GroupwareLinks, UpdateIdentifiersNameTheirCounters)
{
    // 0 mail, 1 approval, 2 report, 3 memo, 4 to-do, 5 circular, 6 board.
    const int counters[] = {1, 2, 3, 6, 4, 7, 5};
    // Update identifiers 0 to 6 map to counters 1 to 7 out of order: update 3 (memo) gives counter
    // 6 and update 6 (board) gives counter 5. The update number is streamed on failure.
    for (int update = 0; update < 7; ++update)
        EXPECT_EQ(CGroupwareLinks::CounterOfUpdate(update), counters[update]) << update;
    // Identifiers just outside 0..6 on either side give counter 0.
    EXPECT_EQ(CGroupwareLinks::CounterOfUpdate(-1), 0);
    EXPECT_EQ(CGroupwareLinks::CounterOfUpdate(7), 0);
}
