#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The console report, followed by the ratio of each measured row to its anchor from
// the same run: the figure that holds across machines.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Pair
    {
        std::string work;
        std::string anchor;
        double budget;
    };
    explicit RatioReporter(std::vector<Pair> pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The median of repetitions when there are any, else the single run.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            m_cpu[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nRatios to the anchors measured in this run (CPU time):\n");
        for (const Pair& pair : m_pairs) {
            const double work = Last(pair.work);
            const double anchor = Last(pair.anchor);
            if (work <= 0 || anchor <= 0)
                continue;
            const double ratio = work / anchor;
            std::printf("  %-28s / %-24s = %5.2fx  (budget %.1fx: %s)\n", pair.work.c_str(),
                        pair.anchor.c_str(), ratio, pair.budget, ratio <= pair.budget ? "met" : "NOT met");
        }
    }

private:
    double Last(const std::string& name) const
    {
        const auto it = m_cpu.find(name);
        return it == m_cpu.end() || it->second.empty() ? 0.0 : it->second.back();
    }

    std::vector<Pair> m_pairs;
    std::map<std::string, std::vector<double>> m_cpu;
};

// A benchmark program's main after its own set-up: runs what the command line selects
// and reports the ratios of the pairs.
inline int RunWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
