#pragma once

// Runs the registered benchmarks and compares two of them measured in the same run: the goal
// of a benchmark program is a ratio against a floor, not a time.

#include "bench/ShortForm.h"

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
            if (run.error_occurred) {
                m_errors.push_back(run.benchmark_name() + ": " + run.error_message);
            }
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

    [[nodiscard]] const std::vector<std::string>& errors() const noexcept { return m_errors; }

private:
    std::vector<std::string> m_errors;
    std::map<std::string, double> m_nanoseconds;
    std::map<std::string, double> m_realNanoseconds;
};

// A pair of benchmarks whose ratio is printed without a goal: {fast, slow}.
using ReportedRatio = std::pair<std::string, std::string>;

// Returns the process exit code: 0 when `slow` takes at least `floor` times as long as `fast`, 2
// when a benchmark reported an error. The ratios of `reported` are printed first, for information.
// In the short form each benchmark runs one iteration and only an error, or a benchmark of the pair
// that did not run, fails.
inline int runAndCompare(int argc, char** argv, const std::string& fast, const std::string& slow, double floor,
    MeasuredTime measured = MeasuredTime::Cpu, const std::vector<ReportedRatio>& reported = {})
{
    std::vector<char*> arguments(argv, argv + argc);
    std::string oneIteration = "--benchmark_min_time=0";
    if (isShortForm()) {
        arguments.push_back(oneIteration.data());
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!reporter.errors().empty()) {
        for (const std::string& error : reporter.errors()) {
            std::cout << "error: " << error << '\n';
        }
        return 2;
    }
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
        // No filter shortens the short form: the pair must have run.
        return isShortForm() ? 2 : 0;
    }
    const double ratio = slowTime / fastTime;
    const bool met = ratio >= floor;
    std::cout << "ratio " << slow << " / " << fast << ": " << ratio << " (floor " << floor << ") "
              << (met ? "met" : "NOT MET") << '\n';
    return goalExitCode(met);
}

} // namespace zel::bench
