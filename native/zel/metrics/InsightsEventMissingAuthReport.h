#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/problem_reports/ClientApplicationFailedType.h"

#include <string>

namespace zel::metrics::internals {

// An event that needed the user's authorization found nobody signed in any more.
class InsightsEventMissingAuthReport : public problem_reports::ClientApplicationFailedType {
public:
    explicit InsightsEventMissingAuthReport(const fundamentals::Optional<std::string>& eventType = {});
};

} // namespace zel::metrics::internals
