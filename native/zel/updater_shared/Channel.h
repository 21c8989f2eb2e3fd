#pragma once

#include <string>

namespace zel::updater_shared {

// The channel when it has 1 to 64 characters, each an ASCII letter, digit or '-'; else "master".
// Channels end up in request paths, so nothing else passes.
[[nodiscard]] std::string validateChannel(const std::string& channel);

} // namespace zel::updater_shared
