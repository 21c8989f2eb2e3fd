#include "zel/updater/ProblemReportsSetUp.h"

#include "zel/problem_reports/ProblemReportSender.h"

#include <thread>

namespace zel::updater {

// The environment's sender set-up is not part of this program yet; until it is, no sender is
// installed and reports are dropped where they are scheduled.
void setUpProblemReportSender() { }

void waitForAllReports(std::chrono::milliseconds bound)
{
    constexpr std::chrono::milliseconds pollInterval{100};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (auto* sender = problem_reports::ProblemReportSender::instance()) {
        if (!sender->hasReportsInFlight() || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

} // namespace zel::updater
