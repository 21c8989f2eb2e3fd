/*
 * Checks that takeProgramSignals repairs the signal state a process inherits without disturbing
 * the rest. Each case builds a mask and a set of ignored signals in a fresh process, calls the
 * function, and reads the state back from the system. The fresh process matters because masks and
 * actions belong to the process and would otherwise carry over into later cases.
 */
#include "zel/fundamentals/ProgramSignals.h"

#include "tests/support/common/FreshProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <signal.h>

namespace zel::fundamentals {
namespace {

using Action = void (*)(int);

// The action of a signal now.
Action actionOf(int signalNumber)
{
    // The struct keyword is needed because sigaction also names a function. With a null new action
    // that function only reports the current one.
    struct sigaction action { };
    (void)::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

// Whatever a parent blocked or ignored before the start, the programs' signals come through and a
// started program's end can be waited for; the rest of the state stays as it was given.
TEST(ProgramSignalsTest, theProgramsSignalsComeThroughAndTheRestStaysAsGiven)
{
    struct Case {
        std::string name;
        bool everySignalBlocked;
        std::vector<int> blocked;
        std::vector<int> ignored;
    };
    const std::vector<Case> cases{
        {"every signal blocked", true, {}, {}},
        {"SIGSEGV alone blocked", false, {SIGSEGV}, {}},
        {"SIGCHLD and SIGUSR1 blocked", false, {SIGCHLD, SIGUSR1}, {}},
        {"SIGCHLD and SIGPIPE ignored", false, {}, {SIGCHLD, SIGPIPE}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        test_support::runInFreshProcess([&each] {
            sigset_t given;
            sigemptyset(&given);
            if (each.everySignalBlocked) {
                sigfillset(&given);
            }
            for (const int signalNumber : each.blocked) {
                sigaddset(&given, signalNumber);
            }
            // SIG_SETMASK replaces the whole mask, so the case does not depend on what the test
            // run itself had blocked.
            ASSERT_EQ(::sigprocmask(SIG_SETMASK, &given, nullptr), 0);
            for (const int signalNumber : each.ignored) {
                ASSERT_NE(std::signal(signalNumber, SIG_IGN), SIG_ERR);
            }

            takeProgramSignals();

            sigset_t now;
            ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &now), 0);
            for (const int signalNumber : programSignals) {
                EXPECT_EQ(sigismember(&now, signalNumber), 0) << signalNumber;
            }
            // These must match the given mask, not be unblocked: with every signal blocked at the
            // start, they are still blocked here.
            for (const int other : {SIGUSR1, SIGTERM, SIGPIPE}) {
                EXPECT_EQ(sigismember(&now, other), sigismember(&given, other)) << other;
            }
            // While SIGCHLD is ignored, POSIX systems discard the status of ended children and
            // waiting for one fails, so the default action has to be back.
            EXPECT_EQ(actionOf(SIGCHLD), SIG_DFL);
            const bool pipeIgnored = std::find(each.ignored.begin(), each.ignored.end(), SIGPIPE) != each.ignored.end();
            EXPECT_EQ(actionOf(SIGPIPE), pipeIgnored ? SIG_IGN : SIG_DFL);
        });
    }
}

} // namespace
} // namespace zel::fundamentals
