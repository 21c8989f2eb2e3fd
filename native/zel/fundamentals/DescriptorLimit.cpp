#include "zel/fundamentals/DescriptorLimit.h"

#include <sys/resource.h>

#include <cerrno>

namespace zel::fundamentals {

std::error_code raiseDescriptorLimit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {errno, std::generic_category()};
    }
    if (limit.rlim_cur == limit.rlim_max) {
        return {};
    }
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

} // namespace zel::fundamentals
