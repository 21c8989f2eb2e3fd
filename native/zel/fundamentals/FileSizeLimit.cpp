#include "zel/fundamentals/FileSizeLimit.h"

#include <csignal>

namespace zel::fundamentals {
namespace {

// The write that raised the signal returns EFBIG once this returns.
void ignoreFileSizeSignal(int /*signalNumber*/) { }

} // namespace

void failWritesBeyondTheFileSizeLimit() noexcept
{
    struct sigaction action { };
    action.sa_handler = &ignoreFileSizeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Fails only for a signal that cannot be caught or a bad address.
    (void)::sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace zel::fundamentals
