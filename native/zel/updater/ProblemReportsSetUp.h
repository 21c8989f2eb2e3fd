#pragma once

// The updater's use of the process-wide problem-report sender: set up in main, waited for before
// the runner reports its end.

#include <chrono>

namespace zel::updater {

inline constexpr std::chrono::milliseconds reportsWaitBound{60000};

// Sets up the process-wide sender as the launcher does. Main thread.
void setUpProblemReportSender();

// Waits until no report is queued or still being handed to the sender's thread, at most the
// bound; returns at once without a sender.
// Any thread but the sender's.
void waitForAllReports(std::chrono::milliseconds bound);

} // namespace zel::updater
