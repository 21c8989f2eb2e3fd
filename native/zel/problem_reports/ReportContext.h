#pragma once

#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace zel::problem_reports {

// What every report says about the program. The sender's install writes it at start-up, before
// any report is built, and nothing changes it afterwards, so readers take no lock. A report built
// while a value is unset fails with BadOptionalAccess.
struct ReportContext {
    fundamentals::Optional<std::string> applicationType;
    fundamentals::Optional<fundamentals::Version> componentVersion;
    // The launcher's client id at the telemetry service; read by the sender only.
    fundamentals::Optional<std::string> clientIdentifier;
    fundamentals::Optional<std::string> updateChannel;
};

// The process-wide context.
[[nodiscard]] ReportContext& reportContext() noexcept;

} // namespace zel::problem_reports
