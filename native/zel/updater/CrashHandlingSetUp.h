#pragma once

// The updater's crash handling, in one place so that start-up stays as it is when the handler
// changes: installed first thing in main (crash_handling::uninstallCrashHandling removes it last),
// and the two crash-test switches. Main thread only.

#include <QtCore/QStringList>

#include <system_error>

namespace zel::updater {

// Stores the crash callback (a crash report, nothing started), sets the terminate handler and the
// handlers of SIGSEGV, SIGILL and SIGABRT. Answers the error of the first handler that could not
// be set; the later ones are not tried. An empty code means installed.
[[nodiscard]] std::error_code installCrashHandling(int& argc, char** argv) noexcept;

// Runs the crash test that the first "--launcher-crash-exception" or "--launcher-crash-signal"
// asks for; that test does not return.
void runCrashTestIfAsked(const QStringList& arguments);

} // namespace zel::updater
