#pragma once

// The updater's use of the process-wide problem-report sender: set up in main, waited for before
// the runner reports its end.

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"

#include <chrono>

namespace zel::updater {

inline constexpr std::chrono::milliseconds reportsWaitBound{60000};

// Installs the process-wide sender with the updater's User-Agent; what the crash path calls when
// a crash comes before any sender exists. Throws what the set-up throws.
void installProblemReportSender(bool reportsEnabled, const fundamentals::Optional<file_system::Path>& caBundle);

// Sets up the process-wide sender as the launcher does, with the CA bundle; a failure is logged.
// Main thread.
void setUpProblemReportSender();

// Waits until no report is queued or still being handed to the sender's thread, at most the
// bound; returns at once without a sender.
// Any thread but the sender's.
void waitForAllReports(std::chrono::milliseconds bound);

} // namespace zel::updater
