// The organization tree: the item model over the directory (texts, order, sides,
// logged-in-only, filter, following changes) and the tree view (drawing, selection,
// drag and drop, the expansion file).
#include "app/CMainData.h"
#include "directory/CDirectoryObserverList.h"
#include "protocol/CXmlWork.h"
#include "support/CReceiver.h"
#include "ui/CDirectoryTreeModel.h"
#include "ui/CSimpleTreeCtrl.h"

#include "support/TestDirs.h"

#include "support/DragDrop.h"
#include "support/QuietMessageLog.h"
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using COM_TXT::CXmlWork;
using DLG_UI::CDirectoryTreeModel;
using DLG_UI::CSimpleTreeCtrl;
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
    CMainData data;
    CReceiver work{data};
    CDirectory& dir = data.m_directory;

    explicit SChart(int format = 6, const char* rows = kCompany)
    {
        data.m_setting.m_nTreeItemView = format;
        work.Job(List(rows));
    }
    void Status(const char* key, int status)
    {
        work.Job(Message("USER", QStringLiteral("<STATUS USERKEY=\"%1\" STATE=\"%2\" LOGINTYPE=\"1\"/>")
                                     .arg(QLatin1String(key))
                                     .arg(status)));
    }
    void Alarm(const char* inner) { work.Job(Message("ALARM", QString::fromUtf8(inner))); }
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
    chart.work.Job(List(kCompany));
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

// ---------------------------------------------------------------- the view

TEST(TreeView, RowImages)
{
    TreeCtrlItem user;
    const struct
    {
        const char* pc;
        const char* mobile;
        int status;
        const char* image;
    } cases[] = {
        {"1", "0", 1, "ONLINE_S.png"},
        {"1", "0", 2, "IDLE_S.png"},
        {"1", "0", 3, "BUSY_S.png"},
        {"1", "0", 4, "MEETING_S.png"},
        {"1", "0", 5, "MEAL_S.png"},
        {"1", "0", 6, "PHONE_S.png"},
        {"1", "0", 7, "OUT_S.png"},
        {"1", "0", 8, "PCOFF_S.png"},
        {"1", "0", 0, "LOGOUT_S.png"},
        {"1", "0", 9, ""},
        {"1", "0", -1, ""},
        {"0", "0", 3, "LOGOUT_S.png"},
        {"", "4", 3, "LOGOUT_S.png"}, // mobile only: the mark goes over the logged-out icon
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pc << " " << c.status);
        user.pcLoginType = QString::fromLatin1(c.pc);
        user.mobileLoginType = QString::fromLatin1(c.mobile);
        user.STATUS = c.status;
        EXPECT_EQ(CSimpleTreeCtrl::StatusImage(user), c.image);
    }
    TreeCtrlItem department;
    EXPECT_EQ(CSimpleTreeCtrl::DepartmentImage(department), "folder-2.png");
    department.expanded = true;
    EXPECT_EQ(CSimpleTreeCtrl::DepartmentImage(department), "folder-1.png");
    department.folderFlag = 1;
    EXPECT_EQ(CSimpleTreeCtrl::DepartmentImage(department), "userfolder-1.png");
    department.expanded = false;
    EXPECT_EQ(CSimpleTreeCtrl::DepartmentImage(department), "userfolder-2.png");
    department.KEY = QStringLiteral("-1");
    department.PKEY = QStringLiteral("00000000");
    EXPECT_EQ(CSimpleTreeCtrl::DepartmentImage(department), "favorites.png");
}

// A chart in an organization view and a favorites view, tree_n.conf in a folder of
// its own.
struct SViews
{
    TestDir folder;
    SChart chart;
    std::unique_ptr<CSimpleTreeCtrl> org;
    std::unique_ptr<CSimpleTreeCtrl> favorites;

    explicit SViews(const QList<CTreeExpandFile::SRecord>& expanded = {{QStringLiteral("T"), true}})
    {
        chart.data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        folder.Write(QStringLiteral("tree_n.conf"), CTreeExpandFile::Encode(expanded, 7));
        org = std::make_unique<CSimpleTreeCtrl>(chart.data, ESide::Organization, ExpandFile());
        favorites = std::make_unique<CSimpleTreeCtrl>(chart.data, ESide::Favorites, ExpandFile());
        observers.Add(org->TreeModel());
        observers.Add(favorites->TreeModel());
        chart.dir.SetObserver(&observers);
        org->resize(300, 400);
        org->show();
        favorites->resize(300, 200);
        favorites->show();
    }
    ~SViews() { chart.dir.SetObserver(nullptr); }
    QString ExpandFile() const { return folder.Path(QStringLiteral("tree_n.conf")); }
    QModelIndex Index(const char* key, CSimpleTreeCtrl* view = nullptr) const
    {
        const QString k = QString::fromLatin1(key);
        const TreeCtrlItem* node = chart.dir.FindDepartment(k);
        if (!node) {
            QList<TreeCtrlItem*> placements;
            chart.dir.CollectPlacements(k, placements);
            node = placements.value(0);
        }
        return (view ? view : org.get())->TreeModel()->IndexOf(node);
    }
    QPoint At(const char* key) const
    {
        const QRect rect = org->visualRect(Index(key));
        return QPoint(rect.left() + 40, rect.center().y());
    }
    void Click(const char* key, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(org->viewport(), button, modifiers, At(key));
    }
    QStringList Selected() const
    {
        QStringList keys;
        for (const TreeCtrlItem* node : org->SelectedNodes())
            keys << node->KEY;
        keys.sort();
        return keys;
    }
    CDirectoryObserverList observers;
};

TEST(TreeView, ExpansionComesFromAndGoesToTheFile)
{
    // North is marked open below a closed Sales: it stays open in the file.
    SViews v({{QStringLiteral("T"), true}, {QStringLiteral("D3"), true}, {QStringLiteral("D2"), true}});
    EXPECT_TRUE(v.org->isExpanded(v.Index("T")));
    EXPECT_FALSE(v.org->isExpanded(v.Index("D1")));
    EXPECT_TRUE(v.org->isExpanded(v.Index("D2")));
    // The favorites root is always open.
    EXPECT_TRUE(v.favorites->isExpanded(v.Index("-1", v.favorites.get())));
    EXPECT_EQ(v.org->visualRect(v.Index("T")).height(), 25);

    v.org->collapse(v.Index("D2"));
    v.org->expand(v.Index("D1"));
    EXPECT_TRUE(v.org->isExpanded(v.Index("D3"))); // opened as the file said
    // A search opens what it shows without touching what is remembered.
    v.org->Rebuild(QStringLiteral("cy"));
    EXPECT_TRUE(v.org->isExpanded(v.Index("D1")));
    v.org->Rebuild();
    EXPECT_FALSE(v.org->isExpanded(v.Index("D2")));

    ASSERT_TRUE(v.org->SaveExpand());
    const QByteArray bytes = TestDir::Read(v.ExpandFile());
    const size_t departments = v.chart.dir.Departments().size();
    EXPECT_EQ(bytes.size(), qsizetype(4 + 21 * departments + 4));
    CTreeExpandFile saved;
    saved.Parse(bytes);
    EXPECT_EQ(saved.Map().size(), qsizetype(departments));
    EXPECT_TRUE(saved.IsExpanded(QStringLiteral("T")));
    EXPECT_TRUE(saved.IsExpanded(QStringLiteral("D1")));
    EXPECT_FALSE(saved.IsExpanded(QStringLiteral("D2")));
    EXPECT_TRUE(saved.IsExpanded(QStringLiteral("D3")));
    EXPECT_TRUE(saved.IsExpanded(QStringLiteral("-1")));
    EXPECT_EQ(saved.Trailing(), 7u);
}

TEST(TreeView, SelectionByMouse)
{
    SViews v({{QStringLiteral("T"), true}, {QStringLiteral("D1"), true}});
    v.Click("U1");
    EXPECT_EQ(v.Selected(), QStringList{"U1"});
    v.Click("U5", Qt::ControlModifier);
    EXPECT_EQ(v.Selected(), (QStringList{"U1", "U5"}));
    v.Click("U1", Qt::ControlModifier); // toggled out
    EXPECT_EQ(v.Selected(), QStringList{"U5"});
    EXPECT_FALSE(v.org->currentIndex().isValid());

    // Shift: the users from the anchor down to the pressed row; departments passed
    // are not selected, closed ones are stepped over.
    v.Click("U5");
    v.Click("D2", Qt::ShiftModifier);
    EXPECT_EQ(v.Selected(), (QStringList{"U1", "U2", "U5"}));
    v.Click("U2");
    v.Click("U5", Qt::ShiftModifier); // upwards
    EXPECT_EQ(v.Selected(), (QStringList{"U1", "U2", "U5"}));

    // Ctrl on a department: nothing alone; with a selection, its users come along,
    // also those in closed sub-departments.
    v.org->clearSelection();
    v.Click("D1", Qt::ControlModifier);
    EXPECT_TRUE(v.Selected().isEmpty());
    v.Click("U5");
    v.Click("D1", Qt::ControlModifier);
    EXPECT_EQ(v.Selected(), (QStringList{"D1", "U1", "U2", "U3", "U5"}));

    // Right press: replaces a single selection, keeps a multiple one.
    v.Click("U1");
    v.Click("U5", {}, Qt::RightButton);
    EXPECT_EQ(v.Selected(), QStringList{"U5"});
    v.Click("U1", Qt::ControlModifier);
    v.Click("D2", {}, Qt::RightButton);
    EXPECT_EQ(v.Selected(), (QStringList{"U1", "U5"}));
}

TEST(TreeView, BandSelectsTheRowsItTouches)
{
    SViews v({{QStringLiteral("T"), true}, {QStringLiteral("D1"), true}});
    // From the empty space below the rows up into Bo's row.
    const QPoint start(150, v.org->viewport()->height() - 5);
    QTest::mousePress(v.org->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(v.org->viewport(), v.At("U2"));
    QTest::mouseRelease(v.org->viewport(), Qt::LeftButton, {}, v.At("U2"));
    // Bo, North, Lab (Cy and Di are in closed departments).
    EXPECT_EQ(v.Selected(), (QStringList{"D2", "D3", "U2"}));
}

// The key of the node a signal carried; a null node reads as "<null>" rather than crashing.
QString KeyOf(const QVariant& argument)
{
    const TreeCtrlItem* node = argument.value<TreeCtrlItem*>();
    return node ? node->KEY : QStringLiteral("<null>");
}

TEST(TreeView, SignalsForClicksAndMenus)
{
    SViews v;
    QSignalSpy doubles(v.org.get(), &CSimpleTreeCtrl::userDoubleClicked);
    QSignalSpy clicks(v.org.get(), &CSimpleTreeCtrl::nodeClicked);
    QSignalSpy menus(v.org.get(), &CSimpleTreeCtrl::contextMenuRequested);
    QTest::mouseDClick(v.org->viewport(), Qt::LeftButton, {}, v.At("U5"));
    ASSERT_EQ(doubles.size(), 1);
    EXPECT_EQ(KeyOf(doubles[0][0]), "U5");
    // A double click on a department opens it instead.
    QTest::mouseDClick(v.org->viewport(), Qt::LeftButton, {}, v.At("D2"));
    EXPECT_EQ(doubles.size(), 1);
    EXPECT_TRUE(v.org->isExpanded(v.Index("D2")));
    v.Click("D1");
    ASSERT_FALSE(clicks.isEmpty());
    EXPECT_EQ(KeyOf(clicks.last()[0]), "D1");
    QContextMenuEvent menu(QContextMenuEvent::Mouse, v.At("U5"), v.org->viewport()->mapToGlobal(v.At("U5")));
    QApplication::sendEvent(v.org->viewport(), &menu);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(KeyOf(menus[0][0]), "U5");
}

TEST(TreeView, DragColleaguesOntoAFolderAndFilesOntoAColleague)
{
    SViews v({{QStringLiteral("T"), true}, {QStringLiteral("D1"), true}});
    v.Click("U1");
    v.Click("U5", Qt::ControlModifier);
    v.Click("D2", Qt::ControlModifier); // brings its users; the department itself is not dragged
    std::unique_ptr<QMimeData> mime(v.org->DragMimeData());
    ASSERT_TRUE(mime);

    QSignalSpy dropped(v.favorites.get(), &CSimpleTreeCtrl::colleaguesDropped);
    const QModelIndex folder = v.Index("F1", v.favorites.get());
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(Drop(v.favorites->viewport(), mime.get(), v.favorites->visualRect(folder).center()));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(KeyOf(dropped[0][0]), "F1");
    QStringList keys = dropped[0][1].toStringList();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"U1", "U4", "U5"}));

    // Files go to the colleague under the cursor.
    QSignalSpy files(v.org.get(), &CSimpleTreeCtrl::filesDropped);
    QMimeData uris;
    uris.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
    ASSERT_TRUE(Drop(v.org->viewport(), &uris, v.At("U2")));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(KeyOf(files[0][0]), "U2");
    EXPECT_EQ(files[0][1].toStringList(), QStringList{"/tmp/report.pdf"});

    // Text from another program, even dressed up with our format, does nothing.
    QSignalSpy orgDropped(v.org.get(), &CSimpleTreeCtrl::colleaguesDropped);
    QMimeData text;
    text.setText(QStringLiteral("U1"));
    EXPECT_FALSE(Drop(v.org->viewport(), &text, v.At("D1")));
    text.setData(QString::fromLatin1(CDirectoryTreeModel::kColleagueMimeType), "U1");
    EXPECT_FALSE(Drop(v.org->viewport(), &text, v.At("D1")));
    EXPECT_TRUE(orgDropped.isEmpty());
    EXPECT_EQ(files.size(), 1);
}

// A company larger than the view: Top with many people, Sales under it with many more,
// North under Sales holding the user (U900) last; a second top department Branch with
// a sub-department Depot.
QByteArray BigCompany()
{
    QByteArray rows = "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/>"
                      "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"T\"/>"
                      "<DIR NAME=\"North\" KEY=\"D3\" PKEY=\"D1\"/>"
                      "<DIR NAME=\"Branch\" KEY=\"B\" PKEY=\"0\"/>"
                      "<DIR NAME=\"Depot\" KEY=\"B1\" PKEY=\"B\"/>";
    const auto people = [&rows](const char* department, int first, int count) {
        for (int i = first; i < first + count; ++i)
            rows +=
                QStringLiteral("<ITEM NAME=\"P%1\" KEY=\"U%1\" PKEY=\"%2\" STATUS=\"1\" LOGINTYPE=\"1\"/>")
                    .arg(i)
                    .arg(QLatin1String(department))
                    .toUtf8();
    };
    people("T", 100, 20);
    people("D1", 200, 20);
    people("D3", 300, 10);
    rows += "<ITEM NAME=\"Me\" KEY=\"U900\" PKEY=\"D3\" STATUS=\"1\" LOGINTYPE=\"1\"/>";
    people("B1", 400, 5);
    return rows;
}

// The first start (no tree_n.conf yet): the top departments and the user's own open,
// the view scrolled so that he is on the screen; the choice is kept like any other.
TEST(TreeView, FirstRunOpensTheTopAndTheOwnDepartmentAtTheUser)
{
    const QByteArray rows = BigCompany();
    SChart chart(6, rows.constData());
    chart.data.m_session.myInfo.KEY = QStringLiteral("U900");
    TestDir folder;
    const QString file = folder.Path(QStringLiteral("tree_n.conf"));
    CSimpleTreeCtrl view(chart.data, ESide::All, file);
    view.resize(300, 300);
    view.show();
    EXPECT_FALSE(view.FirstRun());
    const auto index = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        if (const TreeCtrlItem* department = chart.dir.FindDepartment(k))
            return view.TreeModel()->IndexOf(department);
        return view.TreeModel()->IndexOf(chart.dir.FindUser(k));
    };
    EXPECT_TRUE(view.isExpanded(index("T")));
    EXPECT_TRUE(view.isExpanded(index("B")));  // every top department
    EXPECT_TRUE(view.isExpanded(index("D1"))); // the way down to the user
    EXPECT_TRUE(view.isExpanded(index("D3")));
    EXPECT_FALSE(view.isExpanded(index("B1"))); // nothing else
    const QModelIndex me = index("U900");
    ASSERT_TRUE(me.isValid());
    EXPECT_EQ(view.currentIndex(), me);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty()); // the caret, not a selection
    const auto onScreen = [&] {
        const QRect row = view.visualRect(me);
        return row.top() >= 0 && row.bottom() < view.viewport()->height();
    };
    EXPECT_TRUE(onScreen());
    QCoreApplication::processEvents();
    EXPECT_TRUE(onScreen());
    EXPECT_GT(view.verticalScrollBar()->value(), 0);

    // Kept: the next start opens what this one opened, and starts at the top.
    ASSERT_TRUE(view.SaveExpand());
    CTreeExpandFile saved;
    ASSERT_TRUE(saved.Load(file));
    for (const char* key : {"T", "B", "D1", "D3"})
        EXPECT_TRUE(saved.IsExpanded(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(saved.IsExpanded(QStringLiteral("B1")));
    view.collapse(index("B"));
    ASSERT_TRUE(view.SaveExpand());
    CSimpleTreeCtrl next(chart.data, ESide::All, file);
    next.resize(300, 300);
    next.show();
    EXPECT_FALSE(next.FirstRun());
    EXPECT_FALSE(next.isExpanded(next.TreeModel()->IndexOf(chart.dir.FindDepartment(QStringLiteral("B")))));
    EXPECT_EQ(next.verticalScrollBar()->value(), 0);
}

// Without the user in the chart (or no own key yet), the top departments still open.
TEST(TreeView, FirstRunWithoutTheUserOpensTheTopOnly)
{
    const QByteArray rows = BigCompany();
    SChart chart(6, rows.constData());
    TestDir folder;
    CSimpleTreeCtrl view(chart.data, ESide::All, folder.Path(QStringLiteral("tree_n.conf")));
    view.resize(300, 300);
    view.show();
    const auto expanded = [&](const char* key) {
        return view.isExpanded(view.TreeModel()->IndexOf(chart.dir.FindDepartment(QString::fromLatin1(key))));
    };
    EXPECT_TRUE(expanded("T"));
    EXPECT_TRUE(expanded("B"));
    EXPECT_FALSE(expanded("D1"));
    EXPECT_FALSE(expanded("D3"));
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

// Department names are as dark as people's: grey read as "disabled".
TEST(TreeView, DepartmentNamesAreDrawnInBlack)
{
    SViews v;
    const QImage image = v.org->viewport()->grab().toImage();
    const auto darkest = [&](const QModelIndex& index) {
        const QRect row = v.org->visualRect(index);
        int darkest = 255;
        for (int x = row.left() + CSimpleTreeCtrl::kLabelOffset - 10; x < v.org->viewport()->width(); ++x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    EXPECT_LT(darkest(v.Index("D1")), 0x40);
    EXPECT_LT(darkest(v.Index("D2")), 0x40);
    EXPECT_LT(darkest(v.Index("U5")), 0x40);
}

// Enter on the caret row: a person's chat, as a double click; a department opens or
// closes.
TEST(TreeView, EnterOpensTheChatOrTheDepartment)
{
    SViews v;
    QSignalSpy chats(v.org.get(), &CSimpleTreeCtrl::userDoubleClicked);
    const struct
    {
        const char* key;
        Qt::Key keyCode;
        int chats;
        bool expandedAfter;
    } cases[] = {
        {"U5", Qt::Key_Return, 1, false},
        {"U5", Qt::Key_Enter, 2, false}, // the keypad's
        {"D2", Qt::Key_Return, 2, true},
        {"D2", Qt::Key_Return, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        v.org->setCurrentIndex(v.Index(c.key));
        QTest::keyClick(v.org.get(), c.keyCode);
        EXPECT_EQ(chats.size(), c.chats);
        if (c.key[0] == 'D') {
            EXPECT_EQ(v.org->isExpanded(v.Index(c.key)), c.expandedAfter);
        }
    }
    ASSERT_FALSE(chats.isEmpty());
    EXPECT_EQ(KeyOf(chats.last()[0]), "U5");
}

TEST(TreeView, SelectedRowsAreFilledAcrossTheWholeWidth)
{
    SViews v;
    v.Click("U5");
    const QImage image = v.org->viewport()->grab().toImage();
    const QRect selected = v.org->visualRect(v.Index("U5"));
    const QRect other = v.org->visualRect(v.Index("D1"));
    const int right = v.org->viewport()->width() - 2;
    EXPECT_EQ(image.pixelColor(right, selected.center().y()).rgb() & 0xFFFFFF, 0xE6E6E6u);
    EXPECT_EQ(image.pixelColor(2, selected.center().y()).rgb() & 0xFFFFFF, 0xE6E6E6u);
    EXPECT_NE(image.pixelColor(right, other.center().y()).rgb() & 0xFFFFFF, 0xE6E6E6u);
}

} // namespace
