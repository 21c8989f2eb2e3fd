#pragma once

#include <string>

namespace zel::service_library {

struct WineDetection {
    bool isWine = false;
    // What the compatibility layer reports; empty when it is absent.
    std::string version;
};

// Whether the process runs inside the WINE compatibility layer, asked once and kept. Never
// throws: a failed question answers no.
[[nodiscard]] const WineDetection& detectWine() noexcept;

} // namespace zel::service_library
