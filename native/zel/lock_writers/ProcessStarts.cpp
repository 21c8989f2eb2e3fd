#include "zel/lock_writers/ProcessStarts.h"

#include "zel/lock_writers/internals/ProcFiles.h"

#include <sstream>
#include <string>

#include <unistd.h>

namespace zel::lock_writers {
namespace {

timespec operator-(const timespec& one, const timespec& other)
{
    timespec difference{one.tv_sec - other.tv_sec, one.tv_nsec - other.tv_nsec};
    if (difference.tv_nsec < 0) {
        difference.tv_nsec += 1'000'000'000;
        --difference.tv_sec;
    }
    return difference;
}

// The start in clock ticks since the boot, moved by how far the real-time clock is ahead of the
// boot clock now (a clock that counts suspended time too, as the start does).
std::optional<timespec> startIn(const std::string& stat)
{
    std::istringstream fields = internals::statFieldsAfterName(stat);
    // The state is field 3 of the line, the start time field 22.
    std::string field;
    for (int index = 3; index < 22 && fields >> field; ++index) { }
    unsigned long long ticks = 0;
    timespec real{};
    timespec boot{};
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!(fields >> ticks) || perSecond <= 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0
        || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) {
        return std::nullopt;
    }
    const timespec bootedAt = real - boot;
    const auto tickSize = static_cast<unsigned long long>(perSecond);
    const timespec sinceBoot{
        static_cast<time_t>(ticks / tickSize), static_cast<long>((ticks % tickSize) * (1'000'000'000ULL / tickSize))};
    timespec started{bootedAt.tv_sec + sinceBoot.tv_sec, bootedAt.tv_nsec + sinceBoot.tv_nsec};
    if (started.tv_nsec >= 1'000'000'000) {
        started.tv_nsec -= 1'000'000'000;
        ++started.tv_sec;
    }
    return started;
}

} // namespace

std::optional<timespec> processStart(pid_t process)
{
    if (process == ::getpid()) {
        return thisProcessStart();
    }
    if (process <= 0) {
        return std::nullopt;
    }
    return startIn(internals::procText("/proc/" + std::to_string(process) + "/stat"));
}

std::optional<timespec> thisProcessStart()
{
    return startIn(internals::procText("/proc/self/stat"));
}

bool isEarlier(const timespec& one, const timespec& other) noexcept
{
    return one.tv_sec != other.tv_sec ? one.tv_sec < other.tv_sec : one.tv_nsec < other.tv_nsec;
}

} // namespace zel::lock_writers
