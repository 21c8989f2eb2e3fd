#include "platform/elevation/PrepareChildForExec.h"

#include "zel/fundamentals/DescriptorLimit.h"

#include <climits>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::elevation {
namespace {

// The first descriptor after standard input, output and error.
constexpr int firstNonStandardDescriptor = 3;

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

// An ignored signal stays ignored across an exec, and the mask of the forking thread is kept: the
// crash handling ignores SIGPIPE and SIGTTOU process-wide, and a thread may block what it likes.
// A caught signal would go back to its default at the exec anyway; resetting it here as well
// keeps this process's handlers from running in the child before the exec.
void defaultEverySignal() noexcept
{
    struct sigaction byDefault { };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        // Fails only for SIGKILL, SIGSTOP and the numbers the C library keeps for its threads.
        (void)::sigaction(signalNumber, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

void prepareChildForExec() noexcept
{
    // Before the limit is lowered: the loop of an old kernel must reach every open descriptor.
    markNonStandardDescriptorsCloseOnExec();
    zel::fundamentals::restoreStartDescriptorLimit();
    defaultEverySignal();
}

} // namespace platform::elevation
