// The security-card dialog offscreen: its texts in both languages, the entries it asks
// for, and that only its button confirms it.
#include "app/CMainData.h"
#include "ui/CDlgLoingCard.h"

#include "support/EventWait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using DLG_UI::CDlgLoingCard;

namespace {

// Gives a draw function that fails the test if it is ever called, for dialogs built with a card
// key, which names the entries so nothing should be drawn; it still returns 1 so the dialog gets a
// value.
CDeviceAnswers::Draw NoDraw()
{
    return [](int, int) {
        ADD_FAILURE() << "the card key names the entries";
        return 1;
    };
}

// Holds the program data with its language tables loaded from the data directory for one language
// code, and the dialog takes its texts from these.
struct Texts
{
    CMainData data;
    explicit Texts(const char* code) { data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QLatin1String(code)); }
};

TEST(LoginCardDialog, KoreanTextsAsksForTheEntriesOfTheCardKey)
{
    Texts ko("ko");
    // The key "03:17" names entry 03 for the first field and entry 17 for the second, and the
    // prompts show the numbers as given.
    CDlgLoingCard dialog(ko.data, QStringLiteral("03:17"), NoDraw());
    EXPECT_EQ(dialog.Instruction()->text(), QStringLiteral("보안카드의 해당번호를 입력하세요."));
    EXPECT_EQ(dialog.FirstPrompt()->text(), QStringLiteral("03번째 앞 두자리"));
    EXPECT_EQ(dialog.SecondPrompt()->text(), QStringLiteral("17번째 뒤 두자리"));
    EXPECT_EQ(dialog.ConfirmButton()->text(), QStringLiteral("확인"));
    EXPECT_EQ(dialog.FirstEdit()->maxLength(), 2);
    EXPECT_EQ(dialog.SecondEdit()->maxLength(), 2);
}

TEST(LoginCardDialog, EnglishTextsAndRandomEntriesWithoutACardKey)
{
    Texts en("en");
    QList<int> drawn{9, 21};
    // With an empty key the dialog draws both entries from 1 to 25; the list hands out 9 and then
    // 21, which show zero-padded as "09" and "21".
    CDlgLoingCard dialog(en.data, QString(), [&](int lowest, int highest) {
        EXPECT_EQ(lowest, 1);
        EXPECT_EQ(highest, 25);
        return drawn.takeFirst();
    });
    EXPECT_EQ(dialog.Question().first, QStringLiteral("09"));
    EXPECT_EQ(dialog.Question().second, QStringLiteral("21"));
    EXPECT_EQ(dialog.Instruction()->text(),
              QStringLiteral("Enter the requested numbers of your security card."));
    EXPECT_EQ(dialog.FirstPrompt()->text(), QStringLiteral("No. 09: first two digits"));
    EXPECT_EQ(dialog.SecondPrompt()->text(), QStringLiteral("No. 21: last two digits"));
    EXPECT_EQ(dialog.ConfirmButton()->text(), QStringLiteral("OK"));
}

TEST(LoginCardDialog, OnlyTheButtonConfirms)
{
    struct SCase
    {
        const char* name;
        std::function<void(CDlgLoingCard&)> end;
        bool confirmed;
    };
    const SCase cases[] = {
        {"the button", [](CDlgLoingCard& d) { QTest::mouseClick(d.ConfirmButton(), Qt::LeftButton); }, true},
        {"Enter in a field presses the button",
         [](CDlgLoingCard& d) { QTest::keyClick(d.SecondEdit(), Qt::Key_Return); }, true},
        {"Escape", [](CDlgLoingCard& d) { QTest::keyClick(d.FirstEdit(), Qt::Key_Escape); }, false},
        {"closing the window", [](CDlgLoingCard& d) { d.close(); }, false},
    };
    Texts ko("ko");
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog for each case, so one case's typing or result can't leak into the next.
        CDlgLoingCard dialog(ko.data, QStringLiteral("03:17"), NoDraw());
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        QTest::keyClicks(dialog.FirstEdit(), QStringLiteral("7"));
        // The field's length limit of 2 keeps only "42".
        QTest::keyClicks(dialog.SecondEdit(), QStringLiteral("425")); // two characters at most
        c.end(dialog);
        // Each way of ending must finish the dialog exactly once.
        ASSERT_EQ(finished.size(), 1);
        const int result = finished.at(0).at(0).toInt();
        EXPECT_EQ(result == 88, c.confirmed) << result;
        // The value pairs each entry with its answer: the typed "7" comes back as "07" after 03,
        // and "42" after 17; without a confirm it stays empty.
        EXPECT_EQ(dialog.CardValue(), c.confirmed ? QStringLiteral("03:07,17:42") : QString());
    }
}

} // namespace
