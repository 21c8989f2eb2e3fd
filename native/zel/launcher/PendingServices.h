#pragma once

// The launcher's set-up of process-wide services, each in one place: the problem-report sender,
// the remote configuration's defaults, and the newest save's character data (a stand-in until the
// save reader exists).

#include "zel/fundamentals/Optional.h"

#include <QtCore/QString>

namespace zel::launcher {

// Installs the process-wide problem-report sender with sending enabled and the CA bundle, and
// hands the same set-up to the crash path. Main thread, before any window exists.
void setUpProblemReportSender();

// Puts the built-in defaults of the environment into the process-wide remote configuration.
void setDefaultRemoteConfiguration();

// The character data of the newest save of the initial game, empty when there is none.
[[nodiscard]] fundamentals::Optional<QString> readNewestSaveCharacterData();

} // namespace zel::launcher
