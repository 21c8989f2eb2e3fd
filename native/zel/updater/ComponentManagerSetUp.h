#pragma once

// What an update run works with: the Ready strategy, and the component manager, which this
// program does not have yet. It answers with errors, so a strategy that needs it fails the way
// its failures are handled; strategies that do not (DisplayError, Ready, a missing component
// path) run as they are.

#include "zel/updater/UpdateRunner.h"

namespace zel::updater {

[[nodiscard]] RunnerServices runnerServices();

} // namespace zel::updater
