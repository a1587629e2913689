// The talk-list tab: the item model over the talk list (following its changes, checked
// by Qt's model tester), the row drawing, the filter, the menu and the double click.
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"
#include "support/CReceiver.h"
#include "ui/CTalkListDelegate.h"
#include "ui/CTalkListModel.h"
#include "ui/CTalkListView.h"

#include "support/TestDirs.h"
#include "unit/chat/FakeRoomWindow.h"

#include "support/QtPrinters.h"
#include "support/QuietMessageLog.h"
#include "support/TalkListRows.h"
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using DLG_UI::CTalkListDelegate;
using DLG_UI::CTalkListModel;
using DLG_UI::CTalkListView;
using ITEM = CListTalkBox::ITEM;

namespace {

// Reads RoomKeyRole from column 0 of each row and joins the keys with single spaces, e.g. "A B D".
// An empty model gives "", which is what the cleared and fully filtered cases expect.
QString ModelRows(const QAbstractItemModel& model)
{
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys << model.index(row, 0).data(CTalkListModel::RoomKeyRole).toString();
    return keys.join(u' ');
}

// What the model told its views, in order: +row, -row, from>to, ~row, reset.
struct SModelLog
{
    // Each connection uses the model as its context object, so it is dropped when the model goes.
    // The lambdas hold this, so the log must stay alive while the model can still emit.
    explicit SModelLog(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex&, int first, int last) {
                             // A range logs one entry per row: inserting rows 2 to 3 gives "+2
                             // +3".
                             for (int row = first; row <= last; ++row)
                                 events << QStringLiteral("+%1").arg(row);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 events << QStringLiteral("-%1").arg(row);
                         });
        // Only the first moved row is logged. Qt's destination counts rows before the move, so
        // moving row 0 down to row 2 arrives as before 3 and logs 0>2, while moving row 4 up to
        // row 2 arrives as before 2 and logs 4>2.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int before) {
                             // Logged as the row it now has.
                             events << QStringLiteral("%1>%2").arg(first).arg(before > first ? before - 1
                                                                                             : before);
                         });
        // Only the rows of the range are logged; columns and roles are ignored.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 events << QStringLiteral("~%1").arg(row);
                         });
        // A reset carries no rows. After one, the tests allow held indexes to become invalid.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model,
                         [this] { events << QStringLiteral("reset"); });
    }
    // Entries in the order the signals came, joined with spaces and compared to a case's events
    // string.
    QStringList events;
};

// The tests read the third field as u for unread and r for read, and the fourth as the name the
// filter matches: "n" keeps only Ann and Dan. Rebuild(true) orders by the second field from high
// to low, giving C60 A50 D40 B30 E20.
const QStringList kMixed = {"A:50:u:Ann", "B:30:u:Bo", "C:60:r:Cy", "D:40:r:Dan", "E:20:r:Eve"};

// Each case starts from a fresh list filled from kMixed and a model under Qt's model tester. It
// applies one change straight to the list, then checks the model's rows, the list's rows and the
// signals the model sent.
TEST(TalkListModel, FollowsTheTalkList)
{
    struct Case
    {
        const char* name;
        std::function<void(CListTalkBox&)> change;
        // The expected keys in row order, in the form ModelRows produces.
        const char* rows;
        // The expected SModelLog entries joined with spaces; "" means the model stayed silent.
        const char* events;
    };
    // Looks a room up by its key in the list that the case is changing.
    const auto find = [](CListTalkBox& list, const char* key) { return list.Find(QString::fromLatin1(key)); };
    // When a room moves it is also repainted on its new row, e.g. "4>2 ~2". The rows fit a time
    // order within the unread group and within the read group: A (50) marked read lands after C
    // (60) and before D (40).
    const Case cases[] = {
        {"an added room comes last", [](CListTalkBox& l) { l.Add(Entry("F:10:r")); }, "A B C D E F", "+5"},
        {"a room already listed is not added twice", [](CListTalkBox& l) { l.Add(Entry("C:70:r")); },
         "A B C D E", ""},
        {"inserted at an index", [](CListTalkBox& l) { l.InsertAt(Entry("F:45:r"), 3); }, "A B C F D E",
         "+3"},
        {"removed", [](CListTalkBox& l) { l.Remove(QStringLiteral("C")); }, "A B D E", "-2"},
        {"removing an unknown room does nothing", [](CListTalkBox& l) { l.Remove(QStringLiteral("X")); },
         "A B C D E", ""},
        {"unread moves up among the unread", [&](CListTalkBox& l) { l.SetRead(find(l, "E"), 0); },
         "A B E C D", "4>2 ~2"},
        {"read moves down among the read", [&](CListTalkBox& l) { l.SetRead(find(l, "A"), 1); }, "B C A D E",
         "0>2 ~2"},
        {"brought to the front of the read rows", [&](CListTalkBox& l) { l.BringToFront(find(l, "D")); },
         "A B D C E", "3>2 ~2"},
        {"marked read where it already is: repainted in place",
         [&](CListTalkBox& l) { l.SetRead(find(l, "C"), 1); }, "A B C D E", "~2"},
        {"changed in place", [&](CListTalkBox& l) { l.Changed(find(l, "B")); }, "A B C D E", "~1"},
        {"pure time order: the flag changes, the row stays",
         [&](CListTalkBox& l) {
             // With pure time order on, E's unread flag changes but its row stays, so only a
             // repaint of row 4 is logged.
             l.SetPureTimeOrder(true);
             l.SetRead(find(l, "E"), 0);
         },
         "A B C D E", "~4"},
        {"rebuilt", [](CListTalkBox& l) { l.Rebuild(true); }, "C A D B E", "reset"},
        {"filtered", [](CListTalkBox& l) { l.SetFilter(QStringLiteral("n")); }, "A D", "reset"},
        {"inserted among hidden rooms: the row counts only shown ones",
         [](CListTalkBox& l) {
             // With the filter, only A and D are shown. F goes to list index 3, between C and D,
             // and its name Finn holds an n, so it becomes shown row 1: A F D, logged as +1.
             l.SetFilter(QStringLiteral("n"));
             l.InsertAt(Entry("F:45:r:Finn"), 3);
         },
         "A F D", "reset +1"},
        {"a hidden room goes without a row",
         [](CListTalkBox& l) {
             // B is already hidden, so removing it from the list sends no row removal after the
             // reset.
             l.SetFilter(QStringLiteral("n"));
             l.Remove(QStringLiteral("B"));
         },
         "A D", "reset"},
        {"a hidden room added stays hidden",
         [](CListTalkBox& l) {
             // Fay holds no lowercase n, so the new room never gets a row.
             l.SetFilter(QStringLiteral("n"));
             l.Add(Entry("F:10:r:Fay"));
         },
         "A D", "reset"},
        {"cleared", [](CListTalkBox& l) { l.Clear(); }, "", "reset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListTalkBox list;
        for (const QString& row : kMixed)
            list.Add(Entry(row));
        CTalkListModel model(list);
        // Fatal mode stops the run at the first model rule the tester finds broken, for example a
        // row count that disagrees with the rows announced.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Indexes a view holds on to (current row, selection) follow their rooms.
        QList<QPersistentModelIndex> held;
        // Taken before the change, while row i still holds key 'A'+i, because kMixed lists A to E
        // in order.
        for (int row = 0; row < model.rowCount(); ++row)
            held << QPersistentModelIndex(model.index(row, 0));
        // Created after the setup, so only the signals caused by the case's change are logged.
        SModelLog log(model);

        c.change(list);

        EXPECT_EQ(ModelRows(model), c.rows);
        EXPECT_EQ(Rows(list), c.rows);
        EXPECT_EQ(log.events.join(u' '), c.events);
        const bool reset = log.events.contains(QStringLiteral("reset"));
        // A held index that is still valid must still name its own room. It may go invalid only
        // after a reset or when its room has left the rows, as C does in the "removed" case.
        for (int i = 0; i < held.size(); ++i) {
            const QString key = QString(QChar(u'A' + i));
            if (held[i].isValid())
                EXPECT_EQ(held[i].data(CTalkListModel::RoomKeyRole).toString(), key);
            else
                EXPECT_TRUE(reset || !QString::fromLatin1(c.rows).contains(key)) << key.toStdString();
        }
    }
}

// Room lists as the server sends them, through the chat handler.
TEST(TalkListModel, FollowsRoomListsFromTheServer)
{
    // The rooms reach the talk list only through CReceiver::Job parsing server XML; the model
    // watches data.m_talkList.
    CMainData data;
    data.m_session.myInfo.KEY = QStringLiteral("ME");
    // Each user key is U plus the name, matching the USERS attribute. This is how R3, with users
    // ME and UCy, gets the title Cy below.
    for (const char* name : {"Ann", "Bo", "Cy"}) {
        auto node = std::make_unique<TreeCtrlItem>(QString::fromLatin1(name));
        node->KEY = QStringLiteral("U") + QLatin1String(name);
        data.m_directory.AddUser(std::move(node));
    }
    CReceiver work(data);
    CTalkListModel model(data.m_talkList);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Wraps the given ROOM and LEAVED elements in the XML envelope of a chat room list and hands
    // it to the receiver.
    const auto parse = [&](const char* rooms) {
        work.Job(QStringLiteral("<XML><VER>20150915</VER><CHAT><ROOMLIST>%1</ROOMLIST></CHAT></XML>")
                     .arg(QString::fromUtf8(rooms)));
    };
    // R3 is the only unread room (IREAD 0), so it leads. The read rooms follow by LASTTIME, R2 at
    // 3000 before R1 at 1000.
    parse(R"(<ROOM ROOMKEY="R1" USERS="ME,UAnn" LASTTIME="1000" MSG="hi" IREAD="1" UNREAD="0"/>
             <ROOM ROOMKEY="R2" USERS="ME,UBo,UCy" LASTTIME="3000" MSG="all" IREAD="1" UNREAD="0"/>
             <ROOM ROOMKEY="R3" USERS="ME,UCy" LASTTIME="2000" MSG="yo" IREAD="0" UNREAD="2"/>)");
    EXPECT_EQ(ModelRows(model), "R3 R2 R1");
    // R2 is left, R1 has news, a new room comes.
    parse(R"(<LEAVED ROOMKEY="R2" STATUSTIME="5"/>
             <ROOM ROOMKEY="R1" USERS="ME,UAnn" LASTTIME="4000" MSG="news" IREAD="0" UNREAD="1"/>
             <ROOM ROOMKEY="R4" USERS="ME,UBo" LASTTIME="500" MSG="old" IREAD="1" UNREAD="0"/>)");
    // R2 leaves, R1 turns unread at LASTTIME 4000 and goes before the still unread R3 (2000), and
    // the read R4 comes last.
    EXPECT_EQ(ModelRows(model), Rows(data.m_talkList));
    EXPECT_EQ(ModelRows(model), "R1 R3 R4");
    // The row's last message follows the newest MSG the server sent for that room.
    EXPECT_EQ(model.index(0, 0).data(CTalkListModel::LastMessageRole).toString(), "news");
    EXPECT_EQ(model.index(1, 0).data(CTalkListModel::TitleRole).toString(), "Cy");
}

// A window that reports a file on its way.
struct SFileWindow : FakeRoomWindow
{
    using FakeRoomWindow::FakeRoomWindow;
    // Answers from a plain flag, so the test can change the answer without touching the list.
    bool FileTransferActive() const override { return sending; }
    // Starts true, so a window linked to a room reports a transfer until the test clears the flag.
    bool sending = true;
};

// Reads every role for three rooms: one with members only, one with an alias and a live guest, and
// one linked to a window that reports a transfer.
TEST(TalkListModel, Roles)
{
    CListTalkBox list;
    // The fourth field gives the member names that the title falls back to when there is no alias.
    ITEM* plain = list.Add(Entry("A:1700000000000:u:Ann,Bo"));
    plain->MSG = QStringLiteral("see you");
    plain->strTimeText = QStringLiteral("11-14 22:13");
    plain->photos = QStringList{"/p/ann.png", "/p/bo.png"};
    ITEM* named = list.Add(Entry("B:5:r:Cy"));
    named->ALIAS = QStringLiteral("Lunch club");
    named->liveGuest = 1;
    ITEM* busy = list.Add(Entry("C:4:r"));
    SFileWindow window(QStringLiteral("C"));
    // The link lets the model ask the room's window about transfers. It is undone with Unlink at
    // the end, while window still exists.
    IRoomWindow::Link(*busy, window);
    CTalkListModel model(list);

    // Row 0 has no alias, so both title and display text are its members; row 1's alias wins over
    // its member Cy.
    const struct
    {
        int row;
        int role;
        QVariant value;
    } cases[] = {
        {0, Qt::DisplayRole, QStringLiteral("Ann,Bo")}, // no alias: the members
        {0, CTalkListModel::TitleRole, QStringLiteral("Ann,Bo")},
        {1, CTalkListModel::TitleRole, QStringLiteral("Lunch club")},
        {0, CTalkListModel::RoomKeyRole, QStringLiteral("A")},
        {0, CTalkListModel::LastMessageRole, QStringLiteral("see you")},
        {0, CTalkListModel::TimeTextRole, QStringLiteral("11-14 22:13")},
        {0, CTalkListModel::UnreadRole, true},
        {1, CTalkListModel::UnreadRole, false},
        {0, CTalkListModel::LiveGuestRole, false},
        {1, CTalkListModel::LiveGuestRole, true},
        {0, CTalkListModel::PhotosRole, QStringList{"/p/ann.png", "/p/bo.png"}},
        {0, CTalkListModel::FileTransferRole, false}, // no window
        {2, CTalkListModel::FileTransferRole, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " role " << c.role);
        EXPECT_EQ(model.index(c.row, 0).data(c.role), c.value);
    }
    // Maps an index back to the list item, the same pointer that Add returned.
    EXPECT_EQ(model.Entry(model.index(1, 0)), named);
    EXPECT_EQ(model.IndexOf(QStringLiteral("C")).row(), 2);
    // An unknown key gives an invalid index, not row 0.
    EXPECT_FALSE(model.IndexOf(QStringLiteral("Z")).isValid());
    // The role is read again on each call, so clearing the flag shows at once, with no list
    // change.
    window.sending = false;
    EXPECT_FALSE(model.index(2, 0).data(CTalkListModel::FileTransferRole).toBool());
    // Unlinked before window is destroyed at the end of the scope.
    IRoomWindow::Unlink(busy, &window);
}

// How many messages wait, as a row shows it: the number itself up to 999, then "999+";
// nothing once the room is read.
TEST(TalkListModel, UnreadCountAsTheRowShowsIt)
{
    const struct
    {
        const char* row;
        int count; // as received or counted
        // What UnreadCountRole reports. It keeps the full number, e.g. 123456, while the text is
        // capped at "999+".
        int shownCount;
        const char* text;
    } cases[] = {
        {"A:9:u", 0, 1, "1"}, // marked unread without a count
        {"B:8:u", 1, 1, "1"},       {"C:7:u", 300, 300, "300"},    {"D:6:u", 998, 998, "998"},
        {"E:5:u", 999, 999, "999"}, {"F:4:u", 1000, 1000, "999+"}, {"G:3:u", 123456, 123456, "999+"},
        {"H:2:r", 300, 0, ""}, // read
    };
    CListTalkBox list;
    // The second fields fall from A to H and only H is read, so the model's rows keep the order of
    // the cases and row i is case i.
    for (const auto& c : cases)
        list.Add(Entry(QString::fromLatin1(c.row)))->unreadCount = c.count;
    CTalkListModel model(list);
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(cases[row].row);
        EXPECT_EQ(model.index(row, 0).data(CTalkListModel::UnreadCountRole).toInt(), cases[row].shownCount);
        EXPECT_EQ(model.index(row, 0).data(CTalkListModel::UnreadTextRole).toString(),
                  QString::fromLatin1(cases[row].text));
    }
    // A message more is seen by the views as a change of that row.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Raises C's count by one, 300 to 301. The model has to announce this as a data change so
    // views redraw the text.
    list.AddUnread(list.Find(QStringLiteral("C")));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model.IndexOf(QStringLiteral("C")).data(CTalkListModel::UnreadTextRole).toString(), "301");
}

// Layout names the parts the icon is cut into for a number of photos: none for 0, and the same
// four quarters for 4 or more, as the case with 7 shows.
TEST(TalkListDelegate, PhotoLayouts)
{
    using EPart = CTalkListDelegate::EPart;
    const struct
    {
        int photos;
        std::vector<EPart> parts;
    } cases[] = {
        {0, {}},
        {1, {EPart::Whole}},
        {2, {EPart::Left, EPart::Right}},
        {3, {EPart::Top, EPart::BottomLeft, EPart::BottomRight}},
        {4, {EPart::TopLeft, EPart::TopRight, EPart::BottomLeft, EPart::BottomRight}},
        {7, {EPart::TopLeft, EPart::TopRight, EPart::BottomLeft, EPart::BottomRight}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photos);
        // Copied into a vector so that whatever container Layout returns can be compared with the
        // expected list.
        const auto parts = CTalkListDelegate::Layout(c.photos);
        EXPECT_EQ(std::vector<EPart>(parts.begin(), parts.end()), c.parts);
    }
    // The parts tile the circle's square without gaps, also for an odd side.
    for (int side : {30, 45}) {
        for (int photos = 1; photos <= 4; ++photos) {
            int area = 0;
            QRegion covered;
            for (EPart part : CTalkListDelegate::Layout(photos)) {
                const QRect rect = CTalkListDelegate::PartRect(part, side);
                EXPECT_FALSE(covered.intersects(rect)) << side << " " << photos;
                covered += rect;
                area += rect.width() * rect.height();
            }
            EXPECT_EQ(area, side * side) << side << " " << photos;
            // The bounding rect also pins the tiling to start at 0,0.
            EXPECT_EQ(covered.boundingRect(), QRect(0, 0, side, side));
        }
    }
}

// ---------------------------------------------------------------- the view

// A talk list in a view 300 wide, English texts and the program's images.
struct STalk
{
    // Holds the photo files that Photo writes and the broken file of the drawn-person test.
    TestDir folder;
    CMainData data;
    // A reference into data, so data must be declared before it. Rooms added here are the ones the
    // view shows.
    CListTalkBox& list = data.m_talkList;
    // Stays empty until Show, so rooms are added before the view is built.
    std::unique_ptr<CTalkListView> view;

    STalk()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        // English texts, which the context-menu cases compare against.
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    }
    ITEM* Add(const char* row) { return list.Add(Entry(QString::fromLatin1(row))); }
    // A photo file of one colour.
    QString Photo(const char* name, QColor colour) const
    {
        // A 40 by 40 image, larger than the 30-pixel icon, so the delegate has to scale it.
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder.Path(QString::fromLatin1(name) + QStringLiteral(".png"));
        // Saved as PNG because of the .png suffix. Saving again to the same path replaces the
        // file, which the cache test relies on.
        image.save(path);
        return path;
    }
    void Show()
    {
        view = std::make_unique<CTalkListView>(data);
        // 400 high holds the five kMixed rows of 40 pixels with empty space below them, where the
        // tests click at y 390.
        view->resize(300, 400);
        view->show();
    }
    QRect RowRect(const char* key) const
    {
        // visualRect is in viewport coordinates, which is where the mouse and menu events below
        // are sent.
        return view->visualRect(view->TalkModel()->IndexOf(QString::fromLatin1(key)));
    }
    // As the screen would show it once the view has laid out its rows anew.
    QImage Grab() const
    {
        // Lets queued layout and repaint work run first; otherwise a grab could show the rows as
        // they were before the last list change.
        QCoreApplication::processEvents();
        return view->viewport()->grab().toImage();
    }
    QPoint At(const char* key) const { return RowRect(key).center(); }
};

QRgb Rgb(const QImage& image, int x, int y)
{
    // Drops alpha so that pixels compare with plain 0xRRGGBB values.
    return image.pixel(x, y) & 0xFFFFFF;
}

// Within a few steps of each colour channel: antialiasing and scaling blur edges.
bool Near(QRgb a, QRgb b, int tolerance = 24)
{
    // Each channel on its own: 0xD02020 against 0xC81A2A differs by 8, 6 and 10, so they count as
    // near at the default 24.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Rows are 40 high and as wide as the viewport, so the second row starts at y 40.
TEST(TalkListView, RowsAreFortyPixelsAndAsWideAsTheList)
{
    STalk t;
    t.Add("A:50:r");
    t.Add("B:40:r");
    t.Show();
    EXPECT_EQ(t.RowRect("A"), QRect(0, 0, t.view->viewport()->width(), 40));
    EXPECT_EQ(t.RowRect("B").top(), 40);
}

// Each room a photo of its own colour: the icons down the list show the core's order,
// before and after the order changes.
TEST(TalkListView, RowsAreDrawnInTheOrderOfTheTalkList)
{
    STalk t;
    const std::pair<const char*, QRgb> rooms[] = {
        {"A:50:u", 0xD02020}, {"B:30:u", 0x20A020}, {"C:60:r", 0x2040D0}, {"D:40:r", 0xC0A000}};
    for (const auto& [row, colour] : rooms)
        t.Add(row)->photos << t.Photo(row, QColor::fromRgb(colour));
    t.Show();
    const auto drawnOrder = [&] {
        const QImage image = t.Grab();
        QStringList keys;
        for (int row = 0; row < t.list.RowCount(); ++row) {
            // The middle of the icon, clear of the unread mark in its top-right corner.
            const QRgb pixel = Rgb(image, 5 + 12, row * 40 + 5 + 18);
            QString key = QStringLiteral("?");
            for (const auto& [entry, colour] : rooms)
                if (Near(pixel, colour))
                    key = QString::fromLatin1(entry).left(1);
            keys << key;
        }
        return keys.join(u' ');
    };
    EXPECT_EQ(drawnOrder(), "A B C D");
    // Read flag 0 makes D unread, so it joins A and B; at 40 it goes after A (50) and before B
    // (30).
    t.list.SetRead(t.list.Find(QStringLiteral("D")), 0);
    EXPECT_EQ(Rows(t.list), "A D B C");
    EXPECT_EQ(drawnOrder(), "A D B C");
    // Rebuild(true) orders by the second field alone, unread or not: C60 A50 D40 B30.
    t.list.Rebuild(true);
    EXPECT_EQ(drawnOrder(), "C A D B");
}

TEST(TalkListView, PhotoMosaic)
{
    const QRgb red = 0xE02020, green = 0x20B020, blue = 0x2040E0, yellow = 0xE0C000;
    // Points inside the icon's circle (relative to its top-left) and the colour expected.
    struct Probe
    {
        QPoint at;
        QRgb colour;
    };
    // Offsets within the 30-pixel icon: 9 and 21 lie either side of its middle at 15 and well
    // inside the circle.
    const QPoint topLeft(9, 9), topRight(21, 9), bottomLeft(9, 21), bottomRight(21, 21);
    // With three photos the first fills the whole top, and the other two share the bottom left and
    // right.
    const struct
    {
        int photos;
        std::vector<Probe> probes;
    } cases[] = {
        {1, {{topLeft, red}, {bottomRight, red}}},
        {2, {{topLeft, red}, {bottomLeft, red}, {topRight, green}, {bottomRight, green}}},
        {3, {{topLeft, red}, {topRight, red}, {bottomLeft, green}, {bottomRight, blue}}},
        {4, {{topLeft, red}, {topRight, green}, {bottomLeft, blue}, {bottomRight, yellow}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photos);
        STalk t;
        ITEM* room = t.Add("A:50:r");
        const QRgb colours[] = {red, green, blue, yellow};
        const char* names[] = {"p0", "p1", "p2", "p3"};
        for (int i = 0; i < c.photos; ++i)
            room->photos << t.Photo(names[i], QColor::fromRgb(colours[i]));
        t.Show();
        const QImage image = t.Grab();
        // The single room's icon sits at 5,5 in row 0.
        const QPoint icon(5, 5);
        for (const Probe& probe : c.probes) {
            const QPoint at = icon + probe.at;
            EXPECT_TRUE(Near(Rgb(image, at.x(), at.y()), probe.colour))
                << at.x() << "," << at.y() << " " << std::hex << Rgb(image, at.x(), at.y());
        }
        // The square's corners lie outside the circle: the row's white shows.
        EXPECT_EQ(Rgb(image, icon.x() + 1, icon.y() + 1), 0xFFFFFFu);
        // Mirrors 1,1 at the opposite corner of the square.
        EXPECT_EQ(Rgb(image, icon.x() + 28, icon.y() + 28), 0xFFFFFFu);
        // The outline runs round the circle.
        EXPECT_TRUE(Near(Rgb(image, icon.x() + 15, icon.y()), 0xA7AAAD, 60));
    }
}

TEST(TalkListView, MembersWithoutAReadablePhotoShowTheDrawnPerson)
{
    STalk t;
    // A .png name with text inside, so loading it as a picture fails.
    const QString broken = t.folder.Write(QStringLiteral("broken.png"), "not a picture");
    t.Add("A:50:r")->photos << broken;
    t.Add("B:40:r"); // no photos at all
    t.Show();
    const QImage image = t.Grab();
    // The delegate's own drawing at icon size serves as the expected picture for both rows.
    const QImage person = CTalkListDelegate::DefaultPerson(30); // the icon is 30 by 30
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        // Three points of the drawn person, compared against the reference at a tight tolerance of
        // 8.
        for (const QPoint at : {QPoint(15, 8), QPoint(15, 26), QPoint(6, 15)})
            EXPECT_TRUE(Near(Rgb(image, 5 + at.x(), row * 40 + 5 + at.y()), person.pixel(at) & 0xFFFFFF, 8))
                << at.x() << "," << at.y();
    }
}

TEST(TalkListView, PhotoPiecesAreKeptUntilForgotten)
{
    STalk t;
    const QString path = t.Photo("p", Qt::red);
    for (const char* row : {"A:50:r", "B:40:r", "C:30:r"})
        t.Add(row)->photos = QStringList{path, path};
    t.Show();
    t.Grab();
    // One photo in two halves, shared by every row.
    EXPECT_EQ(t.view->TalkDelegate()->CachedPieces(), 2);
    t.Grab();
    // A second grab draws from the cache and adds no pieces.
    EXPECT_EQ(t.view->TalkDelegate()->CachedPieces(), 2);
    // A new photo in the same file shows once the pieces are forgotten.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(path);
    // The file now holds blue, yet the cached red halves are still drawn; 8,15 within the icon
    // lies in the left half.
    EXPECT_TRUE(Near(Rgb(t.Grab(), 5 + 8, 5 + 15), 0xFF0000));
    // Empties the cache, so the next grab loads the file again.
    t.view->TalkDelegate()->ForgetPhotos();
    EXPECT_EQ(t.view->TalkDelegate()->CachedPieces(), 0);
    EXPECT_TRUE(Near(Rgb(t.Grab(), 5 + 8, 5 + 15), 0x0000FF));
}

TEST(TalkListView, BackgroundsMarksAndSeparator)
{
    STalk t;
    const QString photo = t.Photo("p", QColor(0x20, 0x60, 0x20));
    t.Add("A:50:u")->photos << photo; // unread
    t.Add("B:40:r")->photos << photo; // read, selected below
    t.Add("C:30:r")->liveGuest = 1;   // live chat
    ITEM* sending = t.Add("D:20:r");  // a file on its way
    SFileWindow window(QStringLiteral("D"));
    IRoomWindow::Link(*sending, window);
    t.Show();
    t.view->SelectRoom(QStringLiteral("B"));
    const QImage image = t.Grab();
    const int right = t.view->viewport()->width();
    // Sampled 2 pixels from the right edge and 3 below the row's top, away from the icon, the
    // texts and the separator.
    const auto background = [&](int row) { return Rgb(image, right - 2, row * 40 + 3); };
    EXPECT_EQ(background(0), 0xFFFFFFu);
    // B is selected.
    EXPECT_EQ(background(1), 0xDCECF5u);
    // C has a live guest.
    EXPECT_EQ(background(2), 0xFCC403u);
    EXPECT_EQ(background(3), 0xFFFFFFu);
    // A selected live room keeps its colour.
    t.view->SelectRoom(QStringLiteral("C"));
    // The live colour stays even when C is the selection.
    EXPECT_EQ(Rgb(t.Grab(), right - 2, 2 * 40 + 3), 0xFCC403u);

    // The unread mark sits in the icon's top-right corner; a read room shows its photo there.
    const QPoint mark(5 + 21, 9);
    EXPECT_TRUE(Near(Rgb(image, mark.x(), mark.y()), 0xE5484D, 40))
        << std::hex << Rgb(image, mark.x(), mark.y());
    // The same spot in row 1, which is read, shows its photo rather than the mark.
    EXPECT_FALSE(Near(Rgb(image, mark.x(), 40 + mark.y()), 0xE5484D, 40));
    // The live room draws its sign, not a person.
    EXPECT_FALSE(Near(Rgb(image, 5 + 15, 80 + 5 + 26), 0xFFFFFF, 8));
    // Something other than the live background is drawn there too.
    EXPECT_NE(Rgb(image, 5 + 15, 80 + 5 + 26), 0xFCC403u);
    // The file mark only on the room with a transfer: some pixel of its box is coloured.
    const auto marked = [&](int row) {
        // A strip from 110 to 86 pixels before the right edge, between the texts and the time,
        // over rows 8 to 30 of the row.
        for (int x = right - 110; x < right - 86; ++x)
            for (int y = row * 40 + 8; y < row * 40 + 31; ++y)
                if (!Near(Rgb(image, x, y), 0xFFFFFF, 8))
                    return true;
        return false;
    };
    EXPECT_TRUE(marked(3));
    EXPECT_FALSE(marked(0));
    // The grey separator along each row's bottom pixel row; half a pixel wide, so lighter.
    const QRgb line = Rgb(image, right / 2, 39);
    // Grey: darker than 0xF0 but no darker than 0xBFBFBF.
    EXPECT_TRUE(qGray(line) < 0xF0 && qGray(line) >= qGray(0xBFBFBF)) << std::hex << line;
    // The pixel row above is white, so the line is one pixel row thick.
    EXPECT_TRUE(Near(Rgb(image, right / 2, 38), 0xFFFFFF, 8));
    IRoomWindow::Unlink(sending, &window);
}

// The unread mark carries the number: a room with 300 waiting does not look like one
// with 1, and counts past 999 all show the same "999+".
TEST(TalkListView, TheUnreadMarkShowsTheCount)
{
    STalk t;
    const std::pair<const char*, int> rooms[] = {{"A:60:u", 1},    {"B:50:u", 300},  {"C:40:u", 999},
                                                 {"D:30:u", 1000}, {"E:20:u", 5000}, {"F:10:r", 0}};
    for (const auto& [row, count] : rooms)
        t.Add(row)->unreadCount = count;
    t.Show();
    const QImage image = t.Grab();
    // The red across the middle line of the mark, from its left end to its right end.
    const auto markWidth = [&](int row) {
        int first = -1;
        int last = -1;
        // Scans x 0 to 59 along y 9 of the row, the height where the mark sits.
        for (int x = 0; x < 60; ++x)
            if (Near(Rgb(image, x, row * 40 + 9), 0xE5484D, 40)) {
                first = first < 0 ? x : first;
                last = x;
            }
        // Counts from the first red pixel to the last, so if red runs from x 21 to 32 the width is
        // 12; with no red it is 0.
        return first < 0 ? 0 : last - first + 1;
    };
    const int one = markWidth(0);
    // Even a single digit gives a mark at least 10 pixels wide.
    EXPECT_GE(one, 10);
    EXPECT_GT(markWidth(1), one);          // "300"
    EXPECT_GT(markWidth(3), markWidth(2)); // "999+" against "999"
    EXPECT_EQ(markWidth(4), markWidth(3)); // 5000 shows as 1000 does
    EXPECT_EQ(markWidth(5), 0);            // read: no mark
    // The mark ends before the title's column.
    for (int row = 0; row < 5; ++row)
        for (int x = 40; x < 60; ++x)
            EXPECT_FALSE(Near(Rgb(image, x, row * 40 + 9), 0xE5484D, 40)) << row << " " << x;
}

// Long titles and messages are cut before the time's column; the time shows.
TEST(TalkListView, TextsStayInTheirBoxes)
{
    STalk t;
    ITEM* room = t.Add("A:50:r");
    // Twelve copies of a long name make a title far wider than the 300-pixel view.
    room->strMemberNames = QString(QStringLiteral("Bartholomew Longname,")).repeated(12);
    // The message holds line breaks and still has to stay within its own line of the row.
    room->MSG = QStringLiteral("A message that goes on\nand on ").repeated(12);
    room->strTimeText = QStringLiteral("11-14 22:13");
    t.Show();
    const QImage image = t.Grab();
    const int right = t.view->viewport()->width();
    const auto inked = [&](int from, int to, int top, int bottom) {
        int count = 0;
        for (int x = from; x < to; ++x)
            for (int y = top; y < bottom; ++y)
                count += Near(Rgb(image, x, y), 0xFFFFFF, 8) ? 0 : 1;
        return count;
    };
    EXPECT_GT(inked(40, right - 118, 5, 20), 0);         // title
    EXPECT_GT(inked(40, right - 118, 23, 38), 0);        // last message
    // The strip just before the time's column stays blank, so the cut texts end before it.
    EXPECT_EQ(inked(right - 117, right - 86, 0, 39), 0); // nothing runs on
    EXPECT_GT(inked(right - 85, right, 15, 30), 0);      // time
}

TEST(TalkListView, FilterFromOutside)
{
    STalk t;
    for (const QString& row : kMixed)
        t.list.Add(Entry(row));
    t.Show();
    t.view->SelectRoom(QStringLiteral("D"));
    // "n" keeps Ann and Dan. The selected D stays visible, so it stays current.
    t.view->SetFilter(QStringLiteral("n"));
    EXPECT_EQ(ModelRows(*t.view->TalkModel()), "A D");
    EXPECT_EQ(t.view->CurrentRoomKey(), "D"); // still selected
    // None of the names holds a capital N, so no row remains and the current room becomes empty.
    t.view->SetFilter(QStringLiteral("N"));   // case counts
    EXPECT_EQ(ModelRows(*t.view->TalkModel()), "");
    EXPECT_EQ(t.view->CurrentRoomKey(), "");
    // The filter only hides rows; the list keeps all five rooms.
    EXPECT_EQ(t.list.Count(), 5);
    t.view->SetFilter(QString());
    EXPECT_EQ(ModelRows(*t.view->TalkModel()), "A B C D E");
    // With the filter gone, E is back at row 4, which starts at 160.
    EXPECT_EQ(t.RowRect("E").top(), 4 * 40);
}

TEST(TalkListView, ContextMenuEntries)
{
    const struct
    {
        bool roomName;
        QStringList texts;
        // The data value of each action, in menu order; the tests match commands by this value.
        QList<int> commands;
    } cases[] = {
        {true,
         {"Rename chat(&N)", "Mark all as read(&A)\tCtrl+A", "Leave chat(&O)\tCtrl+O"},
         {32908, 32899, 32900}},
        {false, {"Mark all as read(&A)\tCtrl+A", "Leave chat(&O)\tCtrl+O"}, {32899, 32900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roomName);
        STalk t;
        t.Add("A:50:r");
        t.Show();
        // Decides whether the menu offers renaming.
        t.view->SetRoomNameSupported(c.roomName);
        QSignalSpy rename(t.view.get(), &CTalkListView::renameRequested);
        QSignalSpy allRead(t.view.get(), &CTalkListView::markAllReadRequested);
        QSignalSpy leave(t.view.get(), &CTalkListView::leaveRequested);
        // The caller owns the menu, and it is dropped at the end of each case.
        const std::unique_ptr<QMenu> menu = t.view->CreateContextMenu(QStringLiteral("A"));
        QStringList texts;
        QList<int> commands;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            commands << action->data().toInt();
            // Triggering every action checks that each one emits its own signal carrying the room
            // key.
            action->trigger();
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(rename.size(), c.roomName ? 1 : 0);
        if (c.roomName) {
            EXPECT_EQ(rename[0][0].toString(), "A");
        }
        ASSERT_EQ(allRead.size(), 1);
        EXPECT_EQ(allRead[0][0].toString(), "A");
        ASSERT_EQ(leave.size(), 1);
        EXPECT_EQ(leave[0][0].toString(), "A");
    }
    // The server's announcement is the starting point.
    STalk t;
    // The session flag is read when the view is built, so it is set before Show.
    t.data.m_session.bSupportRoomName = true;
    t.Show();
    EXPECT_TRUE(t.view->RoomNameSupported());
}

// Runs once the menu the right button opens is up: picks the entry of a command, or
// closes the menu with -1; records the menu's commands.
struct SMenuDriver
{
    int command = -1;
    QList<int> seen;
    bool opened = false;
    // Must be called before the event that opens the menu, so the timer is waiting when the menu
    // appears.
    void Arm()
    {
        // A zero-delay timer runs on the next round of event processing. The test checks opened
        // right after sendEvent returns, so the menu has to process events while it is up.
        QTimer::singleShot(0, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no popup the timer does nothing and opened stays false, which is what the
            // empty-area case expects.
            if (!menu)
                return;
            opened = true;
            QAction* pick = nullptr;
            for (QAction* action : menu->actions()) {
                seen << action->data().toInt();
                if (action->data().toInt() == command)
                    pick = action;
            }
            if (pick)
                pick->trigger();
            // Closes the menu whether or not an entry was picked, so the right-click handling can
            // finish.
            menu->close();
        });
    }
};

TEST(TalkListView, RightClickSelectsTheRowAndOpensItsMenu)
{
    STalk t;
    for (const QString& row : kMixed)
        t.list.Add(Entry(row));
    t.Show();
    QSignalSpy leave(t.view.get(), &CTalkListView::leaveRequested);
    SMenuDriver driver;
    // Asks the driver to trigger the leave entry.
    driver.command = CTalkListView::kLeave;
    driver.Arm();
    const QPoint at = t.At("C");
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, t.view->viewport()->mapToGlobal(at));
    // Sent straight to the viewport, at C's row centre, as a mouse-triggered context menu.
    QApplication::sendEvent(t.view->viewport(), &event);
    EXPECT_TRUE(driver.opened);
    // Room names are not supported here, so the menu has no rename entry.
    EXPECT_EQ(driver.seen, (QList<int>{32899, 32900}));
    EXPECT_EQ(t.view->CurrentRoomKey(), "C");
    ASSERT_EQ(leave.size(), 1);
    EXPECT_EQ(leave[0][0].toString(), "C");

    // Below the rows with nothing selected: no menu.
    t.view->clearSelection();
    SMenuDriver none;
    none.Arm();
    const QPoint below(100, 390);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, below, t.view->viewport()->mapToGlobal(below));
    QApplication::sendEvent(t.view->viewport(), &empty);
    // Lets the armed timer run, so opened would be set if a menu had come up.
    QCoreApplication::processEvents();
    EXPECT_FALSE(none.opened);
}

TEST(TalkListView, DoubleClickAndKeysAskForTheRoom)
{
    STalk t;
    for (const QString& row : kMixed)
        t.list.Add(Entry(row));
    t.Show();
    QSignalSpy open(t.view.get(), &CTalkListView::openRequested);
    // A left double click on B's row asks for B.
    QTest::mouseDClick(t.view->viewport(), Qt::LeftButton, {}, t.At("B"));
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0][0].toString(), "B");
    // Below the rows there is no room, so nothing is asked for.
    QTest::mouseDClick(t.view->viewport(), Qt::LeftButton, {}, QPoint(100, 390)); // below the rows
    // A right-button double click does not open either.
    QTest::mouseDClick(t.view->viewport(), Qt::RightButton, {}, t.At("C"));
    EXPECT_EQ(open.size(), 1);

    QSignalSpy allRead(t.view.get(), &CTalkListView::markAllReadRequested);
    QSignalSpy leave(t.view.get(), &CTalkListView::leaveRequested);
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QSignalSpy* spy;
    } cases[] = {
        {Qt::Key_A, Qt::ControlModifier, &allRead},
        {Qt::Key_O, Qt::ControlModifier, &leave},
        {Qt::Key_Return, Qt::NoModifier, &open},
    };
    // The keys act on the selected room, D.
    t.view->SelectRoom(QStringLiteral("D"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const qsizetype before = c.spy->size();
        QTest::keyClick(t.view.get(), c.key, c.modifiers);
        // Each key adds exactly one signal to its spy.
        ASSERT_EQ(c.spy->size(), before + 1);
        EXPECT_EQ(c.spy->last()[0].toString(), "D");
    }
    // Nothing selected: the keys ask for nothing.
    t.view->clearSelection();
    QTest::keyClick(t.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(t.view.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(allRead.size(), 1);
    EXPECT_EQ(leave.size(), 1);
}

} // namespace
