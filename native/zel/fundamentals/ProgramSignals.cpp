#include "zel/fundamentals/ProgramSignals.h"

#include <signal.h>

namespace zel::fundamentals {

void unblockProgramSignals() noexcept
{
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (const int signalNumber : programSignals) {
        sigaddset(&unblocked, signalNumber);
    }
    // Fails only for a bad address or a bad way of changing the mask.
    (void)::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
}

} // namespace zel::fundamentals
