// Painting the talk list: 5,000 rooms of three to six people (2,000 colleagues, each with a
// photo file of his own) drawn by the talk-list delegate into an offscreen page of 20 rows at
// a time, as a view paints its viewport. Three runs of 5,000 painted rows each:
//   BM_AnchorTexts         the same three texts per row with QPainter::drawText alone
//   BM_PaintRowsFirstPass  every row once, top to bottom: the photo pieces are made as rows
//                          come into view (the cache keeps the last few hundred)
//   BM_PaintRowsScrolling  back and forth over the first 200 rows: every piece is cached
// Figures: time per painted row, and heap allocations per painted row (malloc calls of the
// whole process while painting, Qt's text layout included).
// Run by hand: build/bin/bench_talklist_view
#include "RatioReporter.h"
#include "app/CMainData.h"
#include "app/CMessageRouter.h"
#include "protocol/CXmlWork.h"
#include "ui/CTalkListDelegate.h"
#include "ui/CTalkListModel.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>

// Counting heap allocations: the program's own malloc forwards to the C library's.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {
std::atomic<long long> s_allocations{0};
}

extern "C" void* malloc(size_t size) noexcept
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) noexcept
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

namespace {

constexpr int kRooms = 5000;
constexpr int kPeople = 2000;
constexpr int kPageRows = 20;
constexpr int kWidth = 300;
constexpr int kScrollRows = 200;

struct SFixture
{
    QTemporaryDir photos;
    CMainData data;
    std::unique_ptr<DLG_UI::CTalkListModel> model;

    SFixture()
    {
        data.m_session.myInfo.KEY = QStringLiteral("ME");
        for (int i = 0; i < kPeople; ++i) {
            auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("Colleague %1").arg(i));
            node->KEY = QStringLiteral("U%1").arg(i);
            data.m_directory.AddUser(std::move(node));
            // A small photo as the photo cache keeps them: a face-sized blob on a tint.
            QImage image(96, 96, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 37 % 360, 90, 230));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor::fromHsv(i * 53 % 360, 160, 120));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(28, 14, 40, 44);
            painter.drawEllipse(12, 62, 72, 60);
            painter.end();
            image.save(photos.filePath(QStringLiteral("U%1.png").arg(i)));
        }
        const QString folder = photos.path();
        data.m_talkList.SetPhotoPath(
            [folder](const TreeCtrlItem& user) { return folder + QLatin1Char('/') + user.KEY + ".png"; });
        QString xml = QStringLiteral("<XML><VER>20150915</VER><CHAT><ROOMLIST>");
        for (int i = 0; i < kRooms; ++i) {
            QString users = QStringLiteral("ME");
            for (int m = 0; m < 2 + i % 5; ++m)
                users += QStringLiteral(",U%1").arg((i * 7 + m * 13) % kPeople);
            xml += QStringLiteral("<ROOM ROOMKEY=\"ROOM%1\" USERS=\"%2\" LAST_MESSAGE_NUMBER=\"%3\" "
                                  "LASTTIME=\"%4\" MSG=\"The last message of room %1, of ordinary length.\" "
                                  "IREAD=\"%5\" STATUSTIME=\"%4\" UNREAD=\"%6\" ALIAS=\"%7\"/>")
                       .arg(i)
                       .arg(users)
                       .arg(i * 3)
                       .arg(1700000000000LL + qint64(i) * 7919 % 100000000)
                       .arg(i % 10 == 0 ? 0 : 1)
                       .arg(i % 10 == 0 ? 3 : 0)
                       .arg(i % 7 == 0 ? QStringLiteral("Project %1").arg(i) : QString());
        }
        xml += QStringLiteral("</ROOMLIST></CHAT></XML>");
        COM_TXT::CXmlWork work(&data);
        COM_TXT::SParsedMessage parsed = work.Parse(xml);
        CMessageRouter(data).Apply(parsed);
        model = std::make_unique<DLG_UI::CTalkListModel>(data.m_talkList);
    }
};

SFixture& Fixture()
{
    static SFixture fixture;
    return fixture;
}

// Paints rows [first, first + count) in pages, as a view of kPageRows rows would.
template <typename PaintRow> void PaintPages(QImage& page, int first, int count, PaintRow&& paintRow)
{
    for (int done = 0; done < count; done += kPageRows) {
        QPainter painter(&page);
        for (int i = 0; i < kPageRows && done + i < count; ++i)
            paintRow(painter, first + done + i, QRect(0, i * 40, kWidth, 40));
    }
}

void Report(benchmark::State& state, long long allocations)
{
    const double rows = double(state.iterations()) * kRooms;
    state.counters["row_us"] = benchmark::Counter(
        rows, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
    state.counters["allocs_per_row"] = double(allocations) / rows;
}

void BM_AnchorTexts(benchmark::State& state)
{
    SFixture& f = Fixture();
    QImage page(kWidth, kPageRows * 40, QImage::Format_ARGB32_Premultiplied);
    QFont title(QStringLiteral("Verdana"));
    title.setPointSize(8);
    title.setBold(true);
    QFont small(QStringLiteral("Verdana"));
    small.setPointSizeF(7.5);
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = s_allocations.load();
        PaintPages(page, 0, kRooms, [&](QPainter& painter, int row, const QRect& rect) {
            const CListTalkBox::ITEM& entry = *f.data.m_talkList.Row(row);
            painter.setFont(title);
            painter.drawText(QPoint(40, rect.top() + 16), DLG_UI::CTalkListModel::Title(entry));
            painter.setFont(small);
            painter.drawText(QPoint(40, rect.top() + 34), entry.MSG);
            painter.drawText(QPoint(kWidth - 85, rect.top() + 26), entry.strTimeText);
        });
        allocations += s_allocations.load() - before;
    }
    Report(state, allocations);
}
BENCHMARK(BM_AnchorTexts)->Unit(benchmark::kMillisecond);

void PaintWithDelegate(benchmark::State& state, bool scrolling)
{
    SFixture& f = Fixture();
    DLG_UI::CTalkListDelegate delegate(f.data.m_images);
    QImage page(kWidth, kPageRows * 40, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionViewItem option;
    option.state = QStyle::State_Enabled;
    const auto paintRow = [&](QPainter& painter, int row, const QRect& rect) {
        option.rect = rect;
        delegate.paint(&painter, option, f.model->index(row, 0));
    };
    if (scrolling) // the rows have been seen once
        PaintPages(page, 0, kScrollRows, paintRow);
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = s_allocations.load();
        if (scrolling) {
            for (int pass = 0; pass < kRooms / kScrollRows; ++pass)
                PaintPages(page, 0, kScrollRows, paintRow);
        } else {
            PaintPages(page, 0, kRooms, paintRow);
        }
        allocations += s_allocations.load() - before;
    }
    Report(state, allocations);
    state.counters["pieces"] = delegate.CachedPieces();
}

void BM_PaintRowsFirstPass(benchmark::State& state)
{
    PaintWithDelegate(state, false);
}
BENCHMARK(BM_PaintRowsFirstPass)->Unit(benchmark::kMillisecond);

void BM_PaintRowsScrolling(benchmark::State& state)
{
    PaintWithDelegate(state, true);
}
BENCHMARK(BM_PaintRowsScrolling)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("orbelintalk.mess=false"));
    QApplication app(argc, argv);
    Fixture();
    // The first pass is photo decoding, which no text anchor measures: its figure is the
    // time per row itself (row_us).
    return RunWithRatios(argc, argv, {{"BM_PaintRowsScrolling", "BM_AnchorTexts", 2.0}});
}
