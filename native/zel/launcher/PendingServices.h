#pragma once

// The launcher's set-up of process-wide services, each in one place: the problem-report sender
// and the remote configuration's defaults.

#include "zel/fundamentals/optional/Optional.h"

namespace zel::launcher {

// Installs the process-wide problem-report sender with sending enabled and the CA bundle, and
// hands the same set-up to the crash path. Main thread, before any window exists.
void setUpProblemReportSender();

// Puts the built-in defaults of the environment into the process-wide remote configuration.
void setDefaultRemoteConfiguration();

} // namespace zel::launcher
