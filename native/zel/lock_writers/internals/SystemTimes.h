#pragma once

// The system's times (file times, clock readings) compared and moved as they come, in seconds and
// nanoseconds: a file system keeps times that no count of nanoseconds in 64 bits holds (tmpfs any
// time_t, ext4 and xfs years past 2262), so none is made of a date. A move past the first or last
// time a timespec holds stops there.

#include <chrono>
#include <ctime>
#include <limits>

namespace zel::lock_writers::internals {

inline constexpr long nanosecondsPerSecond = 1'000'000'000;
inline constexpr timespec earliestTime{std::numeric_limits<time_t>::min(), 0};
inline constexpr timespec latestTime{std::numeric_limits<time_t>::max(), nanosecondsPerSecond - 1};

// For a time with its nanoseconds within a second, as the system gives them.
[[nodiscard]] constexpr bool isBefore(const timespec& one, const timespec& other) noexcept
{
    return one.tv_sec != other.tv_sec ? one.tv_sec < other.tv_sec : one.tv_nsec < other.tv_nsec;
}

[[nodiscard]] constexpr timespec shifted(const timespec& time, std::chrono::nanoseconds by) noexcept
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(by);
    long nanoseconds = time.tv_nsec + static_cast<long>((by - seconds).count());
    const time_t carry = nanoseconds >= nanosecondsPerSecond ? 1 : 0;
    nanoseconds -= carry * nanosecondsPerSecond;
    time_t moved = 0;
    if (__builtin_add_overflow(time.tv_sec, seconds.count(), &moved)) {
        return seconds.count() < 0 ? earliestTime : latestTime;
    }
    if (__builtin_add_overflow(moved, carry, &moved)) {
        return latestTime;
    }
    return {moved, nanoseconds};
}

// A span the system gives as a time (a clock since the boot), never a date.
[[nodiscard]] constexpr std::chrono::nanoseconds spanOf(const timespec& time) noexcept
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

} // namespace zel::lock_writers::internals
