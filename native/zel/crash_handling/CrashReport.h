#pragma once

#include "zel/crash_handling/CrashHandler.h"
#include "zel/file_system/Path.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"

#include <functional>
#include <string>

namespace zel::crash_handling {

// Installs the process-wide problem-report sender: sending enabled, then the CA bundle's path.
using SenderInstaller
    = std::function<void(bool reportsEnabled, const fundamentals::Optional<file_system::Path>& caBundle)>;

// What the crash path calls when a crash comes before any sender was installed. The programs'
// start-ups set their sender set-up here; without one such a crash is not reported.
void setSenderInstaller(SenderInstaller installer);

// Builds the post-mortem report of the type, queues it with the problem-report sender and,
// processing the calling thread's Qt events, waits up to 10 s for it to go out. For the crash
// callback on the crashing thread; never throws, every failure is logged. Gives the report up
// when the sender's lock is held by the crashing thread, or by another for more than a second.
void sendCrashReport(CrashHandler::CrashType type, std::string failureReason,
    fundamentals::Optional<std::string> stackTrace, std::string gameId,
    const fundamentals::Optional<file_system::Path>& caBundle) noexcept;
// The same with the clock of the wait given.
void sendCrashReport(CrashHandler::CrashType type, std::string failureReason,
    fundamentals::Optional<std::string> stackTrace, std::string gameId,
    const fundamentals::Optional<file_system::Path>& caBundle, const fundamentals::SteadyClock& clock) noexcept;

} // namespace zel::crash_handling
