// The organization tree: the item model over the directory (texts, order, sides,
// logged-in-only, filter, following changes) and the tree view (drawing, selection,
// drag and drop, the expansion file).
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"
#include "ui/CDirectoryTreeModel.h"

#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using COM_TXT::CXmlWork;
using DLG_UI::CDirectoryTreeModel;
using ESide = CDirectoryTreeModel::ESide;

namespace {

QString Message(const char* category, const QString& inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><%1>%2</%1></XML>").arg(QLatin1String(category), inner);
}

QString List(const char* rows)
{
    return Message(
        "USER", QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\">%1</USERLIST>").arg(QString::fromUtf8(rows)));
}

// Top with a user and two departments; Sales holds Ann and Bo and a sub-department;
// the favorites folder Mine holds a copy of Ann.
constexpr const char* kCompany =
    "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/>"
    "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"T\"/>"
    "<DIR NAME=\"North\" KEY=\"D3\" PKEY=\"D1\"/>"
    "<DIR NAME=\"Lab\" KEY=\"D2\" PKEY=\"T\"/>"
    "<FAV NAME=\"Mine\" KEY=\"F1\" PKEY=\"-1\"/>"
    "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" STATUS=\"1\" LOGINTYPE=\"1\" POSITION=\"Lead\"/>"
    "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\" STATUS=\"0\"/>"
    "<ITEM NAME=\"Cy\" KEY=\"U3\" PKEY=\"D3\" STATUS=\"8\" LOGINTYPE=\"1\"/>"
    "<ITEM NAME=\"Di\" KEY=\"U4\" PKEY=\"D2\" STATUS=\"3\" LOGINTYPE=\"1\" NICKNAME=\"lab rat\"/>"
    "<ITEM NAME=\"Eve\" KEY=\"U5\" PKEY=\"T\" STATUS=\"1\" LOGINTYPE=\"1\"/>"
    "<ITEMFAV NAME=\"Ann\" KEY=\"U1\" PKEY=\"F1\" STATUS=\"1\" LOGINTYPE=\"1\" POSITION=\"Lead\"/>";

// The rows as a view sees them: text(children...), siblings comma-separated.
QString Shape(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList parts;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const QString text = index.data().toString();
        parts << (model.rowCount(index) ? QStringLiteral("%1(%2)").arg(text, Shape(model, index)) : text);
    }
    return parts.join(QLatin1Char(','));
}

struct SChart
{
    static inline const bool s_quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("orbelintalk.mess=false"));
        return true;
    }();

    CMainData data;
    CXmlWork work{&data};
    CDirectory& dir = data.m_directory;

    explicit SChart(int format = 6, const char* rows = kCompany)
    {
        data.m_setting.m_nTreeItemView = format;
        work.Parse(List(rows));
    }
    void Status(const char* key, int status)
    {
        work.Parse(Message("USER", QStringLiteral("<STATUS USERKEY=\"%1\" STATE=\"%2\" LOGINTYPE=\"1\"/>")
                                       .arg(QLatin1String(key))
                                       .arg(status)));
    }
    void Alarm(const char* inner) { work.Parse(Message("ALARM", QString::fromUtf8(inner))); }
};

// A model that follows the chart, checked by Qt's own model tester throughout.
struct SModel
{
    CDirectoryTreeModel model;
    QAbstractItemModelTester tester;
    SModel(SChart& chart, ESide side)
        : model(chart.dir, chart.data.m_setting, side),
          tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
        chart.dir.SetObserver(&model);
    }
};

TEST(TreeModel, DisplayFormats)
{
    TreeCtrlItem full(QStringLiteral("Ann"));
    full.NICKNAME = QStringLiteral("nick");
    full.POSITION = QStringLiteral("Lead");
    full.LOCALPHONE = QStringLiteral("201");
    full.DUTY_NAME = QStringLiteral("Sales");
    TreeCtrlItem bare(QStringLiteral("Bo")); // empty parts are left out
    bare.NICKNAME = QStringLiteral("b");
    const struct
    {
        int format;
        bool nickView;
        const char* full;
        const char* bare;
    } cases[] = {
        {1, true, "Ann  [nick]", "Bo  [b]"},
        {1, false, "Ann", "Bo"},
        {0, true, "Ann  [nick]", "Bo  [b]"}, // unknown formats read as 1
        {9, false, "Ann", "Bo"},
        {2, true, "Ann  [Lead]", "Bo"},
        {3, true, "Ann  [Lead]  [nick]", "Bo  [b]"},
        {3, false, "Ann  [Lead]", "Bo"},
        {4, true, "Ann  [201]  [Lead]", "Bo"},
        {5, true, "Ann  [201]", "Bo"},
        {6, true, "Ann", "Bo"},
        {7, true, "Ann  [Sales]", "Bo"},
        {8, true, "Ann  [Sales]  [Lead]", "Bo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " nick " << c.nickView);
        EXPECT_EQ(CDirectoryTreeModel::DisplayText(full, c.format, c.nickView), c.full);
        EXPECT_EQ(CDirectoryTreeModel::DisplayText(bare, c.format, c.nickView), c.bare);
    }
}

TEST(TreeModel, SidesOrderAndCounts)
{
    SChart chart(2);
    SModel org(chart, ESide::Organization);
    // Users above sub-departments, counts of distinct people online/total.
    EXPECT_EQ(Shape(org.model), "Top (3/5)(Eve,Sales (1/3)(Ann  [Lead],Bo,North (0/1)(Cy)),Lab (1/1)(Di))");
    CDirectoryTreeModel favorites(chart.dir, chart.data.m_setting, ESide::Favorites);
    EXPECT_EQ(Shape(favorites), " (1/1)(Mine (1/1)(Ann  [Lead]))");
    CDirectoryTreeModel all(chart.dir, chart.data.m_setting, ESide::All);
    EXPECT_EQ(all.rowCount(), 2);
}

TEST(TreeModel, FollowsPresenceAndOrganizationChanges)
{
    SChart chart;
    SModel m(chart, ESide::Organization);
    Shape(m.model); // every row worked out, as an expanded view would
    QSignalSpy changed(&m.model, &QAbstractItemModel::dataChanged);
    chart.Status("U2", 1);
    EXPECT_EQ(Shape(m.model), "Top (4/5)(Eve,Sales (2/3)(Ann,Bo,North (0/1)(Cy)),Lab (1/1)(Di))");
    EXPECT_GE(changed.size(), 3); // Bo, Sales, Top

    // A user added to a department that already has sub-departments goes above them.
    chart.Alarm("<COMPANYUSER MODE=\"ADD\" KEY=\"U6\" PKEY=\"D1\" NAME=\"Fay\" STATUS=\"0\"/>");
    EXPECT_EQ(Shape(m.model), "Top (4/6)(Eve,Sales (2/4)(Ann,Bo,Fay,North (0/1)(Cy)),Lab (1/1)(Di))");
    chart.Alarm("<COMPANYGROUP MODE=\"DEL\" KEY=\"D1\"/>");
    EXPECT_EQ(Shape(m.model), "Top (2/2)(Eve,Lab (1/1)(Di))");
    chart.Alarm(
        "<COMPANYGROUP MODE=\"ADD\" NAME=\"New\" KEY=\"D5\" PKEY=\"T\" HEADER=\"H\"/>"
        "<COMPANYUSER MODE=\"ADD\" KEY=\"U7\" PKEY=\"D5\" NAME=\"Gus\" STATUS=\"1\" LOGINTYPE=\"1\"/>");
    EXPECT_EQ(Shape(m.model), "Top (3/3)(Eve,Lab (1/1)(Di),New (1/1)(Gus))");
    // A new full list resets the model.
    QSignalSpy resets(&m.model, &QAbstractItemModel::modelReset);
    chart.work.Parse(List(kCompany));
    EXPECT_GE(resets.size(), 1);
    EXPECT_EQ(Shape(m.model), "Top (3/5)(Eve,Sales (1/3)(Ann,Bo,North (0/1)(Cy)),Lab (1/1)(Di))");
}

// Logged-in-only: logged-out colleagues have no rows; a row goes only on a change to
// logged out or PC off and comes back on a change from logged out.
TEST(TreeModel, LoggedInOnly)
{
    const struct
    {
        const char* key;
        int to;
        const char* sales; // Sales's rows afterwards
    } cases[] = {
        {"U1", 3, "Ann,North (0/1)(Cy)"},    // online to busy stays
        {"U1", 0, "North (0/1)(Cy)"},        // to logged out goes
        {"U1", 8, "North (0/1)(Cy)"},        // to PC off goes
        {"U2", 1, "Ann,Bo,North (0/1)(Cy)"}, // logged out to online comes
        {"U2", 3, "Ann,Bo,North (0/1)(Cy)"}, // logged out to busy comes too
        {"U3", 1, "Ann,North (1/1)(Cy)"},    // PC off at load was shown and stays
        {"U3", 0, "Ann,North (0/1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " to " << c.to);
        SChart chart;
        chart.data.m_setting.m_nOnlineView = 1;
        SModel m(chart, ESide::Organization);
        EXPECT_EQ(Shape(m.model), "Top (3/5)(Eve,Sales (1/3)(Ann,North (0/1)(Cy)),Lab (1/1)(Di))");
        chart.Status(c.key, c.to);
        const QModelIndex sales = m.model.IndexOf(chart.dir.FindDepartment(QStringLiteral("D1")));
        EXPECT_EQ(Shape(m.model, sales), c.sales);
    }
    // A row that went on PC off comes back when its owner is back.
    SChart chart;
    chart.data.m_setting.m_nOnlineView = 1;
    SModel m(chart, ESide::Organization);
    chart.Status("U1", 8);
    chart.Status("U1", 1);
    EXPECT_EQ(Shape(m.model, m.model.IndexOf(chart.dir.FindDepartment(QStringLiteral("D1")))),
              "Ann,North (0/1)(Cy)");
}

TEST(TreeModel, Filter)
{
    const struct
    {
        const char* filter;
        const char* shape;
    } cases[] = {
        // A department's own text matching brings all its users, and its ancestors.
        {"SALES", "Top (3/5)(Sales (1/3)(Ann,Bo))"},
        // A user's text; departments without a match go, the favorites root stays.
        {"di", "Top (3/5)(Lab (1/1)(Di))"},
        {"nobody", ""},
        {"", "Top (3/5)(Eve,Sales (1/3)(Ann,Bo,North (0/1)(Cy)),Lab (1/1)(Di))"},
    };
    SChart chart;
    SModel m(chart, ESide::Organization);
    CDirectoryTreeModel favorites(chart.dir, chart.data.m_setting, ESide::Favorites);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        m.model.SetFilter(QString::fromLatin1(c.filter));
        EXPECT_EQ(Shape(m.model), c.shape);
        favorites.SetFilter(QString::fromLatin1(c.filter));
        EXPECT_TRUE(Shape(favorites).startsWith(QStringLiteral(" (1/1)")));
    }
    // With the display format's parts: the nickname is matched when it is shown.
    chart.data.m_setting.m_nTreeItemView = 1;
    m.model.SetFilter(QStringLiteral("RAT"));
    EXPECT_EQ(Shape(m.model), "Top (3/5)(Lab (1/1)(Di  [lab rat]))");
    // A colleague added while filtering shows when he matches.
    chart.Alarm("<COMPANYUSER MODE=\"ADD\" KEY=\"U6\" PKEY=\"D3\" NAME=\"Rat catcher\" STATUS=\"1\" "
                "LOGINTYPE=\"1\"/>");
    EXPECT_EQ(Shape(m.model), "Top (4/6)(Sales (2/4)(North (1/2)(Rat catcher)),Lab (1/1)(Di  [lab rat]))");
}

} // namespace
