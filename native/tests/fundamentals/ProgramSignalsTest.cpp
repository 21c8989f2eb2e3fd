#include "zel/fundamentals/ProgramSignals.h"

#include "tests/support/common/FreshProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <signal.h>

namespace zel::fundamentals {
namespace {

// Whatever a parent blocked before the start, the programs' signals come through and the rest of
// the mask stays as it was given.
TEST(ProgramSignalsTest, theProgramsSignalsAreUnblockedAndTheRestOfTheMaskStays)
{
    struct Case {
        std::string name;
        bool everySignal;
        std::vector<int> blocked;
    };
    const std::vector<Case> cases{
        {"every signal blocked", true, {}},
        {"SIGSEGV alone blocked", false, {SIGSEGV}},
        {"SIGCHLD and SIGUSR1 blocked", false, {SIGCHLD, SIGUSR1}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        test_support::runInFreshProcess([&each] {
            sigset_t given;
            sigemptyset(&given);
            if (each.everySignal) {
                sigfillset(&given);
            }
            for (const int signalNumber : each.blocked) {
                sigaddset(&given, signalNumber);
            }
            ASSERT_EQ(::sigprocmask(SIG_SETMASK, &given, nullptr), 0);

            unblockProgramSignals();

            sigset_t now;
            ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &now), 0);
            for (const int signalNumber : programSignals) {
                EXPECT_EQ(sigismember(&now, signalNumber), 0) << signalNumber;
            }
            for (const int other : {SIGUSR1, SIGTERM, SIGPIPE}) {
                EXPECT_EQ(sigismember(&now, other), sigismember(&given, other)) << other;
            }
        });
    }
}

} // namespace
} // namespace zel::fundamentals
