// Incoming FILE messages: the job code of each operation and the record it carries,
// with offered names decoded the way the sender encoded them.
#include "protocol/CXmlWork.h"

#include "support/QtPrinters.h"
#include "support/RecordFields.h"

#include <gtest/gtest.h>

#include <vector>

using COM_TXT::CXmlWork;
using COM_TXT::EJob;

namespace {

// File wraps a fragment in the envelope under the FILE category. The fragment is read as UTF-8, so
// escaped names reach the parser byte for byte.
QString File(const char* inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><FILE>") + QString::fromUtf8(inner) +
           QStringLiteral("</FILE></XML>");
}

// U8 turns a UTF-8 byte literal into a QString for the expected names.
QString U8(const char* bytes)
{
    return QString::fromUtf8(bytes);
}

struct FileCase
{
    const char* name;
    QString message;
    int code;
    QStringList fields;
};

// The cases trace the decoding when URLENCODE is "1": entities are read first, then each "%XX"
// with hex digits in either case and each "+" becomes a byte. Malformed escapes stay as text, and
// the bytes are read as UTF-8, with invalid ones replaced. Without the flag, or with "0", the name
// stays as sent.
std::vector<FileCase> FileCases()
{
    return {
        {"accepted file",
         File("<MFILERES NAME=\"plan%20b.txt\" SIZE=\"61440\" FILEKEY=\"F0000000000000A1\" SENDER=\"ME\" "
              "RECVER=\"U1|U2\" ROOMKEY=\"R7\" PATH=\"2026/12/F0000000000000A1\" TIME=\"20261214081500\" "
              "NUMBER=\"9007199254740993\" URLENCODE=\"1\" IP=\"10.0.0.9\" PORT=\"9100\"/>"),
         301,
         // The answer to our own offer is never decoded and names no address to fetch from.
         {"NAME=plan%20b.txt", "SIZE=61440", "FILEKEY=F0000000000000A1", "SENDER=ME", "RECVER=U1|U2",
          "ROOMKEY=R7", "PATH=2026/12/F0000000000000A1", "TIME=20261214081500", "NUMBER=9007199254740993"}},
        {"offer with an encoded name, both hex cases, and a thumbnail",
         File("<MFILEREQ NAME=\"%ED%95%9c%ea%B8%80+report%2Etxt\" SIZE=\"27\" FILEKEY=\"K2\" SENDER=\"U1\" "
              "RECVER=\"ME\" ROOMKEY=\"R7\" IP=\"10.0.0.9\" PORT=\"9100\" TIME=\"T1\" NUMBER=\"41\" "
              "URLENCODE=\"1\" "
              "PATH=\"p\"><THUMBNAIL>iVBORw0K</THUMBNAIL></MFILEREQ>"),
         302,
         {"received=1", U8("NAME=\xED\x95\x9C\xEA\xB8\x80 report.txt"), "SIZE=27", "FILEKEY=K2", "SENDER=U1",
          "RECVER=ME", "ROOMKEY=R7", "IP=10.0.0.9", "PORT=9100", "TIME=T1", "NUMBER=41",
          "THUMBNAIL=iVBORw0K"}},
        {"offer not encoded keeps the name as it came",
         File("<MFILEREQ NAME=\"%ED%95%9C+a.txt\" URLENCODE=\"0\" ROOMKEY=\"R7\"/>"),
         302,
         {"received=1", "NAME=%ED%95%9C+a.txt", "ROOMKEY=R7"}},
        {"offer without the flag keeps the name as it came",
         File("<MFILEREQ NAME=\"a+b%41.txt\" ROOMKEY=\"R7\"/>"),
         302,
         {"received=1", "NAME=a+b%41.txt", "ROOMKEY=R7"}},
        {"broken escapes stay as text",
         File("<MFILEREQ NAME=\"100%+sure%zz%4g%%41%\" URLENCODE=\"1\"/>"),
         302,
         {"received=1", "NAME=100% sure%zz%4g%A%"}},
        {"a trailing escape cut short stays",
         File("<MFILEREQ NAME=\"a%4\" URLENCODE=\"1\"/>"),
         302,
         {"received=1", "NAME=a%4"}},
        {"bytes that are not UTF-8 become replacement characters",
         File("<MFILEREQ NAME=\"x%FF%C3.txt\" URLENCODE=\"1\"/>"),
         302,
         {"received=1", U8("NAME=x\xEF\xBF\xBD\xEF\xBF\xBD.txt")}},
        // Decoding may produce separators; the received-files folder makes the name safe.
        {"decoded separators are kept for the folder to clean",
         File("<MFILEREQ NAME=\"..%2F..%5Cx\" URLENCODE=\"1\"/>"),
         302,
         {"received=1", "NAME=../..\\x"}},
        {"entities are read before the percent escapes",
         File("<MFILEREQ NAME=\"a&amp;b%26c\" URLENCODE=\"1\"/>"),
         302,
         {"received=1", "NAME=a&b&c"}},
        {"port that is not a number", File("<MFILEREQ PORT=\"http\"/>"), 302, {"received=1"}},
        {"thumbnail only from a THUMBNAIL child",
         File("<MFILEREQ NAME=\"n\"><OTHER>zz</OTHER><THUMBNAIL>abc</THUMBNAIL></MFILEREQ>"),
         302,
         {"received=1", "NAME=n", "THUMBNAIL=abc"}},
        {"finish reads nothing", File("<MFILEFINISH FILEKEY=\"K2\"/>"), 303, {}},
        {"go-ahead",
         File("<MFILEWANT FILEKEY=\"K9\" NUMBER=\"41\" ROOMKEY=\"R7\" RESULT=\"1\" TIME=\"T\"/>"),
         304,
         {"FILEKEY=K9", "NUMBER=41", "ROOMKEY=R7", "RESULT=1"}},
        {"refusal",
         File("<MFILEWANT NUMBER=\"41\" ROOMKEY=\"R7\" RESULT=\"0\"/>"),
         304,
         {"NUMBER=41", "ROOMKEY=R7", "RESULT=0"}},
        {"unknown operation", File("<MFILEDROP FILEKEY=\"K\"/>"), 0, {}},
        {"lower-case operation is unknown", File("<mfilereq NAME=\"n\"/>"), 0, {}},
        {"empty category", File(""), 0, {}},
    };
}

TEST(FileMessages, EveryOperationGivesItsCodeAndRecord)
{
    // Each case parses with a fresh CXmlWork, so no state carries over between messages.
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.name);
        CXmlWork work;
        const COM_TXT::SParsedMessage parsed = work.Parse(c.message);
        EXPECT_EQ(int(parsed.job), c.code);
        EXPECT_EQ(RecordFields(parsed), c.fields);
    }
}

// The operation name is kept next to the record, and As<T> returns null when the record holds
// another type.
TEST(FileMessages, OperationNameTravelsWithTheRecord)
{
    CXmlWork work;
    const COM_TXT::SParsedMessage parsed = work.Parse(File("<MFILEWANT RESULT=\"1\"/>"));
    EXPECT_EQ(parsed.operation, QStringLiteral("MFILEWANT"));
    ASSERT_NE(parsed.As<COM_TXT::SFileWant>(), nullptr);
    EXPECT_EQ(parsed.As<COM_TXT::SFileItem>(), nullptr);
}

// Only the first child of FILE is parsed. MFILEFINISH carries no record, so the record stays
// monostate and the MFILEREQ after it is ignored.
TEST(FileMessages, OnlyTheFirstOperationCounts)
{
    CXmlWork work;
    const COM_TXT::SParsedMessage parsed = work.Parse(File("<MFILEFINISH/><MFILEREQ NAME=\"n\"/>"));
    EXPECT_EQ(parsed.job, EJob::MFileFinish);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parsed.record));
}

} // namespace
