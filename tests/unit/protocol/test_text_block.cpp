#include "protocol/userlist/CTextBlock.h"

#include <gtest/gtest.h>

#include <memory>

using COM_TXT::CTextBlock;

namespace {

// Shared or not (a Qt the sharing was not checked with), the texts are the same.
void TextsBehaveAsTextsOfTheirOwn(bool share)
{
    QString name;
    QString mail;
    QString empty = QStringLiteral("was set");
    QString extra;
    {
        CTextBlock block(3 + 7, 3, share);
        name = block.Add(u"Ann");
        empty = block.Add(u"");
        mail = block.Add(u"a@x.org");
        extra = block.Add(u"beyond the room"); // not announced: copied on its own
    }
    // One allocation when shared: the mail address follows the name and its terminator.
    EXPECT_EQ(mail.constData() == name.constData() + 4, share);
    EXPECT_EQ(name, "Ann");
    EXPECT_EQ(mail, "a@x.org");
    EXPECT_EQ(extra, "beyond the room");
    EXPECT_TRUE(empty.isNull());
    // Terminated where they end, as any QString's data is.
    EXPECT_EQ(name.utf16()[3], 0);
    EXPECT_EQ(std::u16string_view(reinterpret_cast<const char16_t*>(mail.utf16())), u"a@x.org");

    // A change is made to a copy: the other texts of the block stay as they were.
    QString copy = name;
    name.append(u"e Lee");
    name[0] = u'a';
    EXPECT_EQ(name, "anne Lee");
    EXPECT_EQ(copy, "Ann");
    EXPECT_EQ(mail, "a@x.org");
    mail.chop(4);
    EXPECT_EQ(mail, "a@x");
    EXPECT_EQ(copy, "Ann");

    // The block lives while any of its texts does.
    copy = QString();
    name = QString();
    EXPECT_EQ(mail, "a@x");
}

TEST(TextBlock, TextsBehaveAsTextsOfTheirOwn)
{
    if (CTextBlock::kSharingChecked) {
        SCOPED_TRACE("shared");
        TextsBehaveAsTextsOfTheirOwn(true);
    }
    SCOPED_TRACE("each on its own");
    TextsBehaveAsTextsOfTheirOwn(false);
}

TEST(TextBlock, ALastTextAloneMayGrowInPlace)
{
    auto holder = std::make_unique<QString>();
    {
        CTextBlock block(2 + 2, 2);
        *holder = block.Add(u"ab");
        const QString dropped = block.Add(u"cd");
    }
    // The only text left owns the block now; appending may use the room after it.
    holder->append(QStringLiteral("xyz0123456789"));
    EXPECT_EQ(*holder, "abxyz0123456789");
    EXPECT_EQ(holder->utf16()[holder->size()], 0);
}

} // namespace
