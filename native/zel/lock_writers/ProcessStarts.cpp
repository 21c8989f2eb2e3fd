#include "zel/lock_writers/ProcessStarts.h"

#include "zel/lock_writers/internals/ProcFiles.h"
#include "zel/lock_writers/internals/SystemTimes.h"

#include <chrono>
#include <string>

#include <unistd.h>

namespace zel::lock_writers {
namespace {

// The start in clock ticks since the boot, moved by how far the real-time clock is ahead of the
// boot clock now (a clock that counts suspended time too, as the start does).
std::optional<timespec> startIn(const std::string& statPath)
{
    const std::optional<internals::ProcessStat> stat = internals::processStat(statPath);
    timespec real{};
    timespec boot{};
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!stat || perSecond <= 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0
        || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) {
        return std::nullopt;
    }
    const auto ticks = static_cast<long long>(stat->startTicks);
    // Whole seconds and the ticks left apart, so that no product of ticks overflows.
    const std::chrono::nanoseconds sinceBoot = std::chrono::seconds(ticks / perSecond)
        + std::chrono::nanoseconds(std::chrono::seconds(ticks % perSecond)) / perSecond;
    return internals::shifted(real, sinceBoot - internals::spanOf(boot));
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
    return startIn("/proc/" + std::to_string(process) + "/stat");
}

std::optional<timespec> thisProcessStart()
{
    return startIn("/proc/self/stat");
}

bool isEarlier(const timespec& one, const timespec& other) noexcept
{
    return internals::isBefore(one, other);
}

} // namespace zel::lock_writers
