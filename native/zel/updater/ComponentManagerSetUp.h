#pragma once

// The pieces of an update run that this program does not have yet: the component manager and the
// Ready strategy. Both answer with errors, so a strategy that needs them fails the way its
// failures are handled; strategies that need neither (DisplayError, a missing component path)
// run as they are.

#include "zel/updater/UpdateRunner.h"

namespace zel::updater {

[[nodiscard]] RunnerServices runnerServices();

} // namespace zel::updater
