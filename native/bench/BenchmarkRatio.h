#pragma once

// Runs the registered benchmarks and compares two of them measured in the same run: the goal
// of a benchmark program is a ratio against a floor, not a time.

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zel::bench {

// Which time the ratio compares: the process's CPU time, or the wall-clock time for benchmarks
// that wait (disk, locks, sleeps) and run with UseRealTime().
enum class MeasuredTime { Cpu, Real };

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
                m_realNanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    [[nodiscard]] double timeOf(const std::string& name, MeasuredTime measured = MeasuredTime::Cpu) const
    {
        const auto& times = measured == MeasuredTime::Cpu ? m_nanoseconds : m_realNanoseconds;
        const auto found = times.find(name);
        return found == times.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> m_nanoseconds;
    std::map<std::string, double> m_realNanoseconds;
};

// A pair of benchmarks whose ratio is printed without a goal: {fast, slow}.
using ReportedRatio = std::pair<std::string, std::string>;

// Returns the process exit code: 0 when `slow` takes at least `floor` times as long as `fast`.
// The ratios of `reported` are printed first, for information.
inline int runAndCompare(int argc, char** argv, const std::string& fast, const std::string& slow, double floor,
    MeasuredTime measured = MeasuredTime::Cpu, const std::vector<ReportedRatio>& reported = {})
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& [base, other] : reported) {
        const double baseTime = reporter.timeOf(base, measured);
        const double otherTime = reporter.timeOf(other, measured);
        if (baseTime > 0.0 && otherTime > 0.0) {
            std::cout << "ratio " << other << " / " << base << ": " << otherTime / baseTime << '\n';
        }
    }
    const double fastTime = reporter.timeOf(fast, measured);
    const double slowTime = reporter.timeOf(slow, measured);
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
