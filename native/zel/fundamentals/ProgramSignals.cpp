#include "zel/fundamentals/ProgramSignals.h"

#include <signal.h>

namespace zel::fundamentals {

void takeProgramSignals() noexcept
{
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (const int signalNumber : programSignals) {
        sigaddset(&unblocked, signalNumber);
    }
    // Fails only for a bad address or a bad way of changing the mask.
    (void)::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);

    struct sigaction childEnds { };
    if (::sigaction(SIGCHLD, nullptr, &childEnds) == 0 && childEnds.sa_handler == SIG_IGN) {
        struct sigaction byDefault { };
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        (void)::sigaction(SIGCHLD, &byDefault, nullptr);
    }
}

} // namespace zel::fundamentals
