// The directory at company scale, against its anchor measured in the same run:
//   50,000 colleagues in 2,000 departments as 10 USERLIST parts -> model, indexes and
//   linked, counted tree                                      vs  pugixml parse of the same bytes
//   a LIVE list of 10,000 presence entries on that directory  (budget: under 20 ms)
// Before the benchmarks the program loads the directory once in a fresh process, part
// by part as a session receives it, and prints the resident memory afterwards
// (budget: under 100 MB for the whole process). docs/BENCHMARKS.md keeps the figures.
#include "app/CMainData.h"
#include "app/CMessageRouter.h"
#include "protocol/CXmlWork.h"

#include "RatioReporter.h"

#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using COM_TXT::CXmlWork;

namespace {

constexpr int kUsers = 50000;
constexpr int kDepartments = 2000;
constexpr int kParts = 10;
constexpr int kLiveEntries = 10000;

std::string DepartmentKey(int d)
{
    char key[16];
    std::snprintf(key, sizeof key, "D%05d", d);
    return key;
}

// 20 divisions, 400 departments under them, the rest teams under those; users listed
// department by department, as an organization chart is sent. Attributes in the order
// the reference server writes them.
std::string PartUtf8(int part)
{
    static const char* const kFamily[] = {"김", "이", "박", "최", "정", "Berg", "Lund", "Moreau"};
    static const char* const kGiven[] = {"민준", "서연", "지호", "Anna", "Jonas", "Claire", "Tomas"};
    static const char* const kPositions[] = {"Engineer", "Manager", "Analyst", "Designer",
                                             "대리",     "과장",    "차장",    "Director"};
    static const char* const kDuties[] = {"Staff", "Senior", "Lead", "Principal", "사원", "주임"};
    std::string out = "<XML><VER>20150915</VER><USER><USERLIST CUR=\"" + std::to_string(part) +
                      "\" TOTAL=\"" + std::to_string(kParts - 1) + "\">";
    const auto attr = [&out](const char* name, const std::string& value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
    };
    if (part == 0) {
        for (int d = 0; d < kDepartments; ++d) {
            const int parent = d < 20 ? -1 : d < 420 ? (d - 20) / 20 : 20 + (d - 420) / 4;
            out += "<DIR";
            attr("NAME", "Department " + std::to_string(d) + " 부서");
            attr("KEY", DepartmentKey(d));
            attr("PKEY", parent < 0 ? "0" : DepartmentKey(parent));
            attr("HEADER", "H" + std::to_string(d));
            out += "/>";
        }
    }
    const int first = part * (kUsers / kParts);
    for (int u = first; u < first + kUsers / kParts; ++u) {
        const int d = u / (kUsers / kDepartments);
        char key[16];
        std::snprintf(key, sizeof key, "%08d", 10000000 + u);
        const std::string name = std::string(kFamily[u % 8]) + kGiven[u % 7] + std::to_string(u);
        out += "<ITEM";
        attr("NAME", name);
        attr("LONGNAME", name + " (Department " + std::to_string(d) + ")");
        attr("NICKNAME", u % 10 == 0 ? "회의 중 / in a meeting" : "");
        attr("KEY", key);
        attr("PKEY", DepartmentKey(d));
        attr("GANANAME", "gana " + std::to_string(u));
        attr("LOGINTYPE", u % 3 == 0 ? "1,4" : "0");
        attr("STATUS", u % 3 == 0 ? "1" : "0");
        attr("EMAIL", "user" + std::to_string(u) + "@example.com");
        attr("LONGPOSITION", std::string("Senior ") + kPositions[u % 8]);
        attr("POSITION", kPositions[u % 8]);
        attr("MOBILEPHONE", "010-" + std::to_string(1000 + u % 9000) + "-" + std::to_string(1000 + u % 8999));
        attr("PHONE", "02-555-" + std::to_string(1000 + d));
        attr("LOCALPHONE", std::to_string(4000 + u % 6000));
        attr("SEX", u % 2 ? "1" : "2");
        attr("DUTY_NAME", kDuties[u % 6]);
        attr("BASEGROUP", "Department " + std::to_string(d) + " 부서");
        attr("PHOTOTIME", u % 4 ? "1700000000" : "0");
        attr("SIP", "");
        out += "/>";
    }
    out += "</USERLIST></USER></XML>";
    return out;
}

struct SCompany
{
    std::vector<std::string> utf8;
    std::vector<QString> text; // as the frame codec hands messages over
    size_t bytes = 0;
    SCompany()
    {
        for (int p = 0; p < kParts; ++p) {
            utf8.push_back(PartUtf8(p));
            text.push_back(QString::fromUtf8(utf8.back().data(), qsizetype(utf8.back().size())));
            bytes += utf8.back().size();
        }
    }
};

const SCompany& Company()
{
    static const SCompany company;
    return company;
}

// A received message read and applied, as the session does it.
void Receive(CXmlWork& work, CMessageRouter& router, const QString& message)
{
    COM_TXT::SParsedMessage parsed = work.Parse(message);
    router.Apply(parsed);
}

void LoadAll(CXmlWork& work, CMessageRouter& router)
{
    for (const QString& part : Company().text)
        Receive(work, router, part);
}

void BM_DirectoryFromParts(benchmark::State& state)
{
    const SCompany& company = Company();
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<CMainData>();
        CXmlWork work(data.get());
        CMessageRouter router(*data);
        state.ResumeTiming();
        LoadAll(work, router);
        benchmark::DoNotOptimize(data->m_directory.TopLevel().size());
        state.PauseTiming();
        data.reset(); // freeing the chart is not part of receiving it
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(company.bytes));
}
BENCHMARK(BM_DirectoryFromParts)->Unit(benchmark::kMillisecond);

// The anchor: every part parsed by pugixml with the flags our own document object uses.
void ParseAllWithPugixml()
{
    for (const std::string& part : Company().utf8) {
        pugi::xml_document doc;
        doc.load_buffer(part.data(), part.size(), pugi::parse_cdata, pugi::encoding_utf8);
        benchmark::DoNotOptimize(doc.first_child());
    }
}

void BM_AnchorPugixmlParse(benchmark::State& state)
{
    const SCompany& company = Company();
    for (auto _ : state)
        ParseAllWithPugixml();
    state.SetBytesProcessed(state.iterations() * int64_t(company.bytes));
}
BENCHMARK(BM_AnchorPugixmlParse)->Unit(benchmark::kMillisecond);

// The two above, one after the other in every iteration, with the ratio of each pair:
// on a machine shared with other work the speed moves by tens of percent from one
// second to the next, and a pair measured within the same tenth of a second sees the
// same machine. The median of the pairs' ratios is the figure docs/BENCHMARKS.md gives.
void BM_DirectoryToAnchorPairs(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        ParseAllWithPugixml();
        const auto anchored = Clock::now();
        auto data = std::make_unique<CMainData>();
        CXmlWork work(data.get());
        CMessageRouter router(*data);
        const auto loading = Clock::now();
        LoadAll(work, router);
        const auto loaded = Clock::now();
        benchmark::DoNotOptimize(data->m_directory.TopLevel().size());
        data.reset();
        ratios.push_back(std::chrono::duration<double>(loaded - loading).count() /
                         std::chrono::duration<double>(anchored - start).count());
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_p25"] = ratios[ratios.size() / 4];
    state.counters["ratio_p75"] = ratios[ratios.size() * 3 / 4];
}
BENCHMARK(BM_DirectoryToAnchorPairs)->Unit(benchmark::kMillisecond)->MinTime(3.0);

QString LiveMessage(int status)
{
    QString list;
    list.reserve(kLiveEntries * 16);
    for (int i = 0; i < kLiveEntries; ++i)
        list += QStringLiteral("%1:%2:%3|").arg(10000000 + i * 5).arg(status).arg(status ? "1" : "0");
    return QStringLiteral("<XML><VER>20150915</VER><ALARM><LIVE COUNT=\"%1\" STATUS=\"%2\"/></ALARM></XML>")
        .arg(kLiveEntries)
        .arg(list);
}

// Forwards nothing, but is called as a view's model would be.
struct SCountingObserver : IDirectoryObserver
{
    long long calls = 0;
    void nodeChanged(TreeCtrlItem*) override { ++calls; }
};

void BM_LiveStatusList(benchmark::State& state)
{
    CMainData data;
    CXmlWork work(&data);
    CMessageRouter router(data);
    LoadAll(work, router);
    SCountingObserver observer;
    data.m_directory.SetObserver(&observer);
    // Every entry changes every time, half of them across online and offline: the
    // most a list can cost.
    const QString lists[2] = {LiveMessage(3), LiveMessage(0)};
    int which = 0;
    for (auto _ : state) {
        Receive(work, router, lists[which]);
        which ^= 1;
    }
    state.counters["view_calls_per_list"] = double(observer.calls) / double(state.iterations());
    data.m_directory.SetObserver(nullptr);
}
BENCHMARK(BM_LiveStatusList)->Unit(benchmark::kMillisecond);

double StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// Loads in a fresh process, one part alive at a time, and prints what the process holds.
void ReportMemory()
{
    const double before = StatusKb("VmRSS:");
    auto data = std::make_unique<CMainData>();
    {
        CXmlWork work(data.get());
        CMessageRouter router(*data);
        for (int p = 0; p < kParts; ++p) {
            const std::string utf8 = PartUtf8(p);
            Receive(work, router, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
        }
    }
    const double after = StatusKb("VmRSS:");
    std::printf("Directory of %d users, %d departments loaded from %d parts:\n", kUsers, kDepartments,
                kParts);
    std::printf("  VmRSS %.1f MB after loading (%.1f MB before; budget 100 MB: %s), peak VmHWM %.1f MB\n",
                after / 1024, before / 1024, after / 1024 < 100 ? "met" : "NOT met",
                StatusKb("VmHWM:") / 1024);
    std::printf("  %zu user nodes, %zu department nodes, %lld top-level\n\n",
                data->m_directory.Users().size(), data->m_directory.Departments().size(),
                (long long)data->m_directory.TopLevel().size());
}

} // namespace

int main(int argc, char** argv)
{
    // Every received message is logged (the start of a long one): the load would measure the log.
    QLoggingCategory::setFilterRules(QStringLiteral("orbelintalk.mess=false"));
    ReportMemory();
    return RunWithRatios(argc, argv, {{"BM_DirectoryFromParts", "BM_AnchorPugixmlParse", 3.0}});
}
