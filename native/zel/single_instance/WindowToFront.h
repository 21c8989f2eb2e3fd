#pragma once

#include <cstdint>

namespace zel::single_instance {

// True when a top-level window of the process was found and made the foreground window.
[[nodiscard]] bool bringProcessWindowToFront(std::uint32_t processId);

} // namespace zel::single_instance
