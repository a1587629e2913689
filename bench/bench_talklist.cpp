// The talk list of 5,000 rooms: a full room list applied (parse included) and the
// saved HRlist.dat loaded. Budget: under 100 ms each. Run by hand: build/bin/bench_talklist
#include "app/CMainData.h"
#include "app/CMessageRouter.h"
#include "chat/CTalkListFile.h"
#include "protocol/CXmlWork.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRooms = 5000;
constexpr int kPeople = 2000;

// Sets the own key ME, the domain and the login, then adds users U0 to U1999, the keys that
// RoomList names as members; the domain and login match the ones BM_LoadTalkListFile passes to
// Load.
void AddPeople(CMainData& data)
{
    data.m_session.myInfo.KEY = QStringLiteral("ME");
    data.m_session.strDomain = QStringLiteral("example.com");
    data.m_session.strLoginId = QStringLiteral("me");
    for (int i = 0; i < kPeople; ++i) {
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("Colleague %1").arg(i));
        node->KEY = QStringLiteral("U%1").arg(i);
        data.m_directory.AddUser(std::move(node));
    }
}

QString RoomList()
{
    QString xml = QStringLiteral("<XML><VER>20150915</VER><CHAT><ROOMLIST>");
    for (int i = 0; i < kRooms; ++i) {
        // Group rooms of three to six people, a tenth unread, times spread out.
        QString users = QStringLiteral("ME");
        // Room 1 gets 2 + 1 % 5 = 3 others: U7, U20, U33, so USERS="ME,U7,U20,U33".
        for (int m = 0; m < 2 + i % 5; ++m)
            users += QStringLiteral(",U%1").arg((i * 7 + m * 13) % kPeople);
        xml +=
            QStringLiteral("<ROOM ROOMKEY=\"ROOM%1\" USERS=\"%2\" LAST_MESSAGE_NUMBER=\"%3\" LASTTIME=\"%4\" "
                           "MSG=\"The last message of room %1, of ordinary length.\" IREAD=\"%5\" "
                           "STATUSTIME=\"%4\" UNREAD=\"%6\" ALIAS=\"\"/>")
                .arg(i)
                .arg(users)
                .arg(i * 3)
                .arg(1700000000000LL + qint64(i) * 7919 % 100000000)
                .arg(i % 10 == 0 ? 0 : 1)
                .arg(i % 10 == 0 ? 3 : 0);
    }
    return xml + QStringLiteral("</ROOMLIST></CHAT></XML>");
}

void BM_ApplyFullRoomList(benchmark::State& state)
{
    const QString xml = RoomList();
    for (auto _ : state) {
        // Building and filling the data is left out of the timing, so the figure is Parse plus
        // Apply alone.
        state.PauseTiming();
        auto data = std::make_unique<CMainData>();
        AddPeople(*data);
        COM_TXT::CXmlWork work(data.get());
        CMessageRouter router(*data);
        state.ResumeTiming();
        COM_TXT::SParsedMessage parsed = work.Parse(xml);
        router.Apply(parsed);
        benchmark::DoNotOptimize(parsed.job);
        // Freeing the 5,000 rooms is also left out of the timing.
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyFullRoomList)->Unit(benchmark::kMillisecond);

void BM_LoadTalkListFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HRlist.dat"));
    {
        CMainData data;
        AddPeople(data);
        COM_TXT::CXmlWork work(&data);
        COM_TXT::SParsedMessage parsed = work.Parse(RoomList());
        CMessageRouter(data).Apply(parsed);
        CTalkListFile::Save(path, data.m_talkList, data.m_session.strDomain, data.m_session.strLoginId);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<CMainData>();
        AddPeople(*data);
        // The own key is set as in the session that saved the file, where myInfo.KEY was ME.
        data->m_talkList.SetOwnKey(QStringLiteral("ME"));
        state.ResumeTiming();
        CTalkListFile::Load(path, data->m_talkList, QStringLiteral("example.com"), QStringLiteral("me"));
        // If fewer than 5,000 rooms loaded, the run reports an error rather than a time for a
        // partial load.
        if (data->m_talkList.Count() != kRooms)
            state.SkipWithError("rooms missing");
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadTalkListFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
