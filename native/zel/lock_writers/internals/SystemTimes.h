#pragma once

// The system's times (file times, clock readings) as durations since the clock's epoch, so that
// they are added and compared with std::chrono's units.

#include <chrono>
#include <ctime>

namespace zel::lock_writers::internals {

[[nodiscard]] constexpr std::chrono::nanoseconds sinceEpoch(const timespec& time) noexcept
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

[[nodiscard]] constexpr timespec timespecOf(std::chrono::nanoseconds time) noexcept
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((time - seconds).count())};
}

} // namespace zel::lock_writers::internals
