// The transcript of a busy room: 10,000 messages of three colleagues and the user over
// 30 days (one to six lines, some wrapping, some with a web address), as history rows
// the chat window receives. A view 480 by 700 pixels, shown offscreen.
//   BM_AnchorItemsOnly   the rows made into transcript items alone, no view
//   BM_OpenRoom          a new view gets the room as 500 pages of 20 (newest first, each
//                        older page on top) and shows the newest page
//   BM_ScrollThrough     from the end to the top, half a screen a step, painting each
//                        step: layouts per message (1 = each laid out once per width)
//   BM_Memory            heap bytes per message of a built and shown view
//   BM_BurstOneByOne     2,000 live messages added to the shown view, the event loop run
//                        after each (each is painted): the longest single stall
//   BM_BurstOneTurn      the same 2,000 in one turn of the event loop, then one paint
// Run by hand: build/bin/bench_chatview
#include "RatioReporter.h"
#include "app/CMainData.h"
#include "chat/CChatTranscript.h"
#include "chat/IRoomWindow.h"
#include "ui/COChatView.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QScrollBar>

#include <malloc.h>

#include <algorithm>

namespace {

using DLG_UI::COChatView;
using CHATITEM = CChatTranscript::CHATITEM;

constexpr int kMessages = 10000;
constexpr int kPage = 20;
constexpr int kBurst = 2000;
constexpr QSize kViewSize(480, 700);
const QString kOwnKey = QStringLiteral("ME");

struct SRoom
{
    CMainData data;
    std::vector<SHistoryRow> rows; // oldest first
    std::vector<SHistoryRow> burst;
    QStringList names{QStringLiteral("Ann Lee"), QStringLiteral("Bo Park"), QStringLiteral("Cy Kim"),
                      QStringLiteral("Me")};
    QStringList keys{QStringLiteral("ANN"), QStringLiteral("BO"), QStringLiteral("CY"), kOwnKey};

    SRoom()
    {
        data.SetProgramDir(FindProgramFolder());
        data.m_session.myInfo.KEY = kOwnKey;
        const qint64 start = QDateTime(QDate(2024, 3, 1), QTime(8, 0)).toMSecsSinceEpoch();
        for (int i = 0; i < kMessages + kBurst; ++i) {
            SHistoryRow row;
            row.kind = SHistoryRow::EKind::Talk;
            row.userKey = keys[i % 7 % 4];
            row.number = QString::number(i + 1);
            row.numberValue = i + 1;
            row.timeValue = start + qint64(i) * 30 * 24 * 3600 * 1000 / kMessages;
            row.fontSize = 10;
            QString text = QStringLiteral("Message %1 about the quarterly plan").arg(i + 1);
            for (int line = 0; line < i % 6; ++line)
                text += QStringLiteral("\nand line %1 of it, with a few more words to read").arg(line);
            if (i % 5 == 0)
                text += QStringLiteral(" — long enough to wrap on a narrow window, as people write when they "
                                       "explain something at length to their colleagues");
            if (i % 11 == 0)
                text += QStringLiteral(" see https://intranet.example/plan/%1").arg(i);
            row.text = text;
            if (row.userKey == kOwnKey)
                row.unreadBy = {QStringLiteral("ANN")};
            (i < kMessages ? rows : burst).push_back(std::move(row));
        }
    }
    std::unique_ptr<CHATITEM> Item(const SHistoryRow& row) const
    {
        return CChatTranscript::FromHistoryRow(row, kOwnKey, names[keys.indexOf(row.userKey)]);
    }
    // The room as the history answers bring it: the newest page first, each older page on top.
    std::unique_ptr<COChatView> Open() const
    {
        auto view = std::make_unique<COChatView>(const_cast<CMainData&>(data));
        view->resize(kViewSize);
        view->show();
        // Shown and exposed, so that a repaint paints.
        QCoreApplication::processEvents();
        for (int end = kMessages; end > 0; end -= kPage) {
            std::vector<std::unique_ptr<CHATITEM>> page;
            for (int i = std::max(0, end - kPage); i < end; ++i)
                page.push_back(Item(rows[size_t(i)]));
            view->InsertPage(std::move(page), end <= kPage);
        }
        view->ScrollToBottom();
        view->viewport()->repaint();
        return view;
    }
};

SRoom& Room()
{
    static SRoom room;
    return room;
}

void BM_AnchorItemsOnly(benchmark::State& state)
{
    const SRoom& room = Room();
    for (auto _ : state) {
        std::vector<std::unique_ptr<CHATITEM>> items;
        items.reserve(kMessages);
        for (const SHistoryRow& row : room.rows)
            items.push_back(room.Item(row));
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_AnchorItemsOnly)->Unit(benchmark::kMillisecond);

void BM_OpenRoom(benchmark::State& state)
{
    const SRoom& room = Room();
    qint64 layouts = 0;
    for (auto _ : state) {
        auto view = room.Open();
        layouts = view->LayoutCount();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["layouts"] = double(layouts);
}
BENCHMARK(BM_OpenRoom)->Unit(benchmark::kMillisecond);

void BM_ScrollThrough(benchmark::State& state)
{
    const SRoom& room = Room();
    double perItem = 0;
    double screens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = room.Open();
        state.ResumeTiming();
        QScrollBar* bar = view->verticalScrollBar();
        int steps = 0;
        while (bar->value() > 0) {
            bar->setValue(bar->value() - kViewSize.height() / 2);
            view->viewport()->repaint();
            ++steps;
        }
        perItem = double(view->LayoutCount()) / view->ItemCount();
        screens = steps;
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["layouts_per_item"] = perItem;
    state.counters["steps"] = screens;
}
BENCHMARK(BM_ScrollThrough)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Memory(benchmark::State& state)
{
    const SRoom& room = Room();
    double perMessage = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto view = room.Open();
        const size_t after = mallinfo2().uordblks;
        perMessage = double(after - before) / kMessages;
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_message"] = perMessage;
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

void Burst(benchmark::State& state, bool oneByOne)
{
    const SRoom& room = Room();
    double longest = 0;
    double paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = room.Open();
        int painted = 0;
        QObject::connect(view.get(), &COChatView::itemsDrawn, view.get(), [&] { ++painted; });
        QCoreApplication::processEvents();
        painted = 0;
        state.ResumeTiming();
        QElapsedTimer clock;
        qint64 worst = 0;
        clock.start();
        for (const SHistoryRow& row : room.burst) {
            view->AddMessage(room.Item(row));
            if (oneByOne) {
                QCoreApplication::processEvents();
                worst = std::max(worst, clock.nsecsElapsed());
                clock.restart();
            }
        }
        QCoreApplication::processEvents();
        worst = std::max(worst, clock.nsecsElapsed());
        longest = std::max(longest, worst / 1e6);
        paints = painted;
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["paints"] = paints;
}

void BM_BurstOneByOne(benchmark::State& state)
{
    Burst(state, true);
}
BENCHMARK(BM_BurstOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BurstOneTurn(benchmark::State& state)
{
    Burst(state, false);
}
BENCHMARK(BM_BurstOneTurn)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("orbelintalk.mess=false"));
    QApplication app(argc, argv);
    Room();
    // Opening the room has an absolute budget (100 ms); the ratio says what the view adds
    // to making the items, and our own line for it is ten times.
    return RunWithRatios(argc, argv, {{"BM_OpenRoom", "BM_AnchorItemsOnly", 10.0}});
}
