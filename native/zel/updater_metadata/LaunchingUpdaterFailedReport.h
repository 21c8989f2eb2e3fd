#pragma once

#include "zel/problem_reports/ClientSelfUpdateFailedType.h"

#include <string>

namespace zel::updater_metadata::internals {

// The updater could not be started, or its run failed as a launch: the error text as the
// problematic path and the name of an UpdateFailureReason. Needs the installed sender's report
// context, as every report does.
class LaunchingUpdaterFailedReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    LaunchingUpdaterFailedReport(std::string errorText, std::string reasonName);
};

} // namespace zel::updater_metadata::internals
