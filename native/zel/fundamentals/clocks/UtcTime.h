#pragma once

#include <chrono>
#include <string>

namespace zel::fundamentals {

// ISO 8601 in UTC without fractions of a second, "2024-05-01T12:34:56Z", as reports carry it.
[[nodiscard]] std::string utcTimeIso(std::chrono::system_clock::time_point point);
[[nodiscard]] std::string currentUtcTimeIso();

} // namespace zel::fundamentals
