// The staff's list of waiting visitors: every list that arrives replaces the rows, in
// the server's order; a row shows the name as typed and keeps the key apart.
#include "integrations/CGuestListModel.h"

#include "support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using COM_TXT::SGuestEntry;

namespace {

// Turns each row into "name/key" by reading the display role and KeyRole, so one string list
// checks both; a row for Ann with key G1 reads "Ann/G1".
QStringList Shown(const CGuestListModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row).data().toString() + u'/' +
                    model.index(row).data(CGuestListModel::KeyRole).toString();
    return rows;
}

// One refill: the list loaded first, the list that replaces it, and the rows expected after the
// second Fill.
struct RefillCase
{
    const char* name;
    QList<SGuestEntry> before;
    QList<SGuestEntry> answer;
    QStringList rows;
};

TEST(GuestListModel, EveryAnswerReplacesTheRows)
{
    const QList<SGuestEntry> two = {{"Ann", "G1"}, {"Bo", "G2"}};
    const RefillCase cases[] = {
        {"first list", {}, two, {"Ann/G1", "Bo/G2"}},
        {"a list with no visitor empties it", two, {}, {}},
        {"the taken visitor is gone from the next list", two, {{"Bo", "G2"}}, {"Bo/G2"}},
        {"newcomers in the server's order",
         {{"Bo", "G2"}},
         {{"Bo", "G2"}, {"Cy", "G3"}, {"Al", "G0"}},
         {"Bo/G2", "Cy/G3", "Al/G0"}},
        {"the same list again", two, two, {"Ann/G1", "Bo/G2"}},
        {"two visitors of one name stay two rows", {}, {{"Pat", "G1"}, {"Pat", "G2"}}, {"Pat/G1", "Pat/G2"}},
        {"a name with bars, brackets and an ampersand", two, {{"A|b <c> & d", "G7"}}, {"A|b <c> & d/G7"}},
    };
    for (const RefillCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGuestListModel model;
        // The tester checks the model's signals and indexes during both fills; in Warning mode a
        // broken model contract is reported as a warning rather than stopping the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        // Filling with "before" first is what makes each case prove that the second Fill replaces
        // the rows instead of merging them.
        model.Fill(c.before);
        model.Fill(c.answer);
        EXPECT_EQ(Shown(model), c.rows);
        // Guests() gives back the last list exactly as it came, in its order and with duplicate
        // names.
        EXPECT_EQ(model.Guests(), c.answer);
    }
}

TEST(GuestListModel, KeysByRowAndNothingOutsideTheRows)
{
    CGuestListModel model;
    // An empty name still makes a row, and a bar in a name stays part of the name.
    model.Fill({{"A|b", "G1"}, {"", "G2"}});
    EXPECT_EQ(model.KeyAt(0), QStringLiteral("G1"));
    EXPECT_EQ(model.KeyAt(1), QStringLiteral("G2"));
    // A row past the end or a negative row gives an empty key, not a failure.
    EXPECT_TRUE(model.KeyAt(2).isEmpty());
    EXPECT_TRUE(model.KeyAt(-1).isEmpty());
    // The shown text is the name alone, never the key with it.
    EXPECT_EQ(model.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("A|b"));
    EXPECT_EQ(model.index(1).data(Qt::DisplayRole).toString(), QString());
    // Row 5 does not exist, so its index is invalid and its data is an invalid QVariant.
    EXPECT_FALSE(model.index(5).data().isValid());
    // The list is flat: no row has child rows.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
}

TEST(GuestListModel, RefillResetsViewsOnce)
{
    CGuestListModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.Fill({{"Ann", "G1"}});
    model.Fill({});
    // Each Fill, the empty one too, emits exactly one modelReset, so two fills make two resets.
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
