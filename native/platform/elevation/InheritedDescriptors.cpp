#include "platform/elevation/InheritedDescriptors.h"

#include <climits>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::elevation {

void markNonStandardDescriptorsCloseOnExec() noexcept
{
    if (::close_range(firstNonStandardDescriptor, UINT_MAX, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    // A kernel before 5.11 knows no such flag: each descriptor up to the limit, one at a time.
    rlimit limit{};
    const rlim_t highest
        = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : rlim_t{65536};
    for (rlim_t descriptor = firstNonStandardDescriptor; descriptor < highest && descriptor <= INT_MAX; ++descriptor) {
        const int flags = ::fcntl(static_cast<int>(descriptor), F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            (void)::fcntl(static_cast<int>(descriptor), F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

} // namespace platform::elevation
