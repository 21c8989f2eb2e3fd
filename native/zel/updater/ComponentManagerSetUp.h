#pragma once

// What an update run works with: the component manager, with its own HTTP client and the hosts
// of the process's environment, and the Ready strategy.

#include "zel/updater/UpdateRunner.h"

namespace zel::updater {

[[nodiscard]] RunnerServices runnerServices();

} // namespace zel::updater
