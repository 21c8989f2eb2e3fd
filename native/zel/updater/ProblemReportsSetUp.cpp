/*
 * Installs the process-wide problem-report sender under the updater's program name and lets a
 * thread wait until its reports are gone. Start-up goes through setUpProblemReportSender, which
 * survives a failure, while the crash path calls installProblemReportSender directly and gets the
 * exception.
 */
#include "zel/updater/ProblemReportsSetUp.h"

#include "zel/logging/Logging.h"
#include "zel/problem_report_setup/ProblemReportSenderSetUp.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/service_library/SharedConstants.h"

#include <thread>

namespace zel::updater {

void installProblemReportSender(bool reportsEnabled, const fundamentals::Optional<file_system::Path>& caBundle)
{
    environment::initialiseProblemReportSender(reportsEnabled, caBundle, service_library::updaterProgramName);
}

void setUpProblemReportSender()
{
    try {
        installProblemReportSender(true, environment::problemReportCaBundle());
    } catch (const std::exception& exception) {
        // The update itself does not need the reports.
        logging::logError("Could not set up the problem report sender. {}", exception.what());
    }
}

// Polls every 100 ms, so the return can come up to about one interval late: a bound of 250 ms ends
// near 300 ms. A bound of zero checks once without sleeping. The sender is fetched anew each
// round, so its removal ends the wait.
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
