#pragma once

// Installs the process-wide problem-report sender with what the environment knows: the update
// channel, the telemetry service's address, the CA bundle and the User-Agent. Both programs call
// it at start-up, and their crash paths when a crash comes before any sender exists.

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/service_library/SharedConstants.h"

#include <string_view>

namespace zel::environment {

// The CA bundle beside the program, for the reports; empty, with the error line, when it cannot
// be found.
[[nodiscard]] fundamentals::Optional<file_system::Path> problemReportCaBundle() noexcept;

// Replaces any sender installed before with a new one on the calling thread (which must run an
// event loop for reports to go out), sending when reportsEnabled. Each report's address is the
// telemetry host of the process-wide remote configuration with "https://"; before it is given,
// the CA bundle is loaded once per process when a path is given and the file exists. Every report
// carries "User-Agent" for the program named (the launcher's name, "ZELlauncher", is also the
// application name in the reports of both programs). Throws what the environment's settings
// reading and the sender throw.
void initialiseProblemReportSender(const bool& reportsEnabled, fundamentals::Optional<file_system::Path> caBundle,
    std::string_view userAgentApplication = service_library::launcherProgramName);

} // namespace zel::environment
