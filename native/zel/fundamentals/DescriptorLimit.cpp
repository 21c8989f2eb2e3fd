#include "zel/fundamentals/DescriptorLimit.h"

#include "zel/logging/Logging.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>

namespace zel::fundamentals {
namespace {

// The soft limit this process was started with, once raiseDescriptorLimit has read it. Lock-free,
// so that a forked child may read it.
std::atomic<bool> startSoftLimitClaimed{false};
std::atomic<bool> startSoftLimitKnown{false};
std::atomic<rlim_t> startSoftLimit{0};
static_assert(std::atomic<rlim_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Only the first call's: a later one finds the raised limit.
void rememberStartSoftLimit(rlim_t soft) noexcept
{
    if (!startSoftLimitClaimed.exchange(true)) {
        startSoftLimit.store(soft);
        startSoftLimitKnown.store(true);
    }
}

} // namespace

std::error_code raiseDescriptorLimit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {errno, std::generic_category()};
    }
    rememberStartSoftLimit(limit.rlim_cur);
    if (limit.rlim_cur == limit.rlim_max) {
        return {};
    }
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

void restoreStartDescriptorLimit() noexcept
{
    if (!startSoftLimitKnown.load()) {
        return;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t soft = startSoftLimit.load();
    // A hard limit lowered since stays: only the soft one is the start's.
    const rlim_t restored = soft < limit.rlim_max ? soft : limit.rlim_max;
    if (restored != limit.rlim_cur) {
        limit.rlim_cur = restored;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void logRefusedDescriptorLimitRaise(const std::error_code& refusal)
{
    if (refusal) {
        logging::logWarning("The limit on open descriptors could not be raised. {}", refusal.message());
    }
}

} // namespace zel::fundamentals
