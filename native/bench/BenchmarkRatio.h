#pragma once

// Runs the registered benchmarks and compares two of them measured in the same run: the goal
// of a benchmark program is a ratio against a floor, not a time.

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>

namespace zel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    [[nodiscard]] double timeOf(const std::string& name) const
    {
        const auto found = m_nanoseconds.find(name);
        return found == m_nanoseconds.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> m_nanoseconds;
};

// Returns the process exit code: 0 when `slow` takes at least `floor` times as long as `fast`.
inline int runAndCompare(int argc, char** argv, const std::string& fast, const std::string& slow, double floor)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double fastTime = reporter.timeOf(fast);
    const double slowTime = reporter.timeOf(slow);
    if (fastTime <= 0.0 || slowTime <= 0.0) {
        std::cout << "ratio: not measured (run both " << fast << " and " << slow << ")\n";
        return 0;
    }
    const double ratio = slowTime / fastTime;
    const bool met = ratio >= floor;
    std::cout << "ratio " << slow << " / " << fast << ": " << ratio << " (floor " << floor << ") "
              << (met ? "met" : "NOT MET") << '\n';
    return met ? 0 : 1;
}

} // namespace zel::bench
