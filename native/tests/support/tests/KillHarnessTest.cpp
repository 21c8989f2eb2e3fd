// The kill harness's workers are judged one by one: a worker counts as hung only when it has told
// of no finished run for the silence limit, however long the workers take in all, and the one
// named is the one that went silent. The limit is on a clock the test moves, so that nothing here
// waits for it.

#include "tests/support/common/KillHarness.h"
#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

namespace zel::test_support {
namespace {

using namespace std::chrono_literals;

constexpr auto silenceLimit = std::chrono::milliseconds(100s);

// Eight files written by the shell itself: enough kill points for several runs of each worker.
const std::string writesEightFiles = "for name in a b c d e f g h; do echo x > $name; done";

// A worker's scenario in a folder of its own whose every run moves the clock on by `eachRun`,
// as a slow run would.
std::function<ProgramKillScenario(std::size_t)> slowRunsIn(
    const TemporaryFolder& folder, ManualSteadyClock& clock, std::chrono::seconds eachRun)
{
    return [&folder, &clock, eachRun](std::size_t worker) {
        const std::string own = folder.filePath(std::to_string(worker));
        ProgramKillScenario scenario;
        scenario.prepare = [own, &clock, eachRun] {
            std::filesystem::remove_all(own);
            std::filesystem::create_directories(own);
            clock.advance(eachRun);
        };
        scenario.program = "/bin/sh";
        scenario.arguments = {"-c", writesEightFiles};
        scenario.workingFolder = own;
        scenario.check = [](const KillRun&) {};
        return scenario;
    };
}

// Two workers with five runs each (a complete one and four kill points), each run taking more than
// a tenth of the limit: together they take longer than the limit, while each tells of a run at
// most 12 s + 4 * 12 s apart, even when the other runs all of its own in between.
TEST(KillHarness, workersThatKeepTellingOfSlowRunsAreNeverTakenForHungWhateverTheirRunsTakeInAll)
{
    const TemporaryFolder folder;
    ManualSteadyClock clock;
    const std::size_t killed = killProgramAtEachSystemCallInWorkers(
        slowRunsIn(folder, clock, 12s), 8, 2, WorkerSilence{&clock, silenceLimit});

    EXPECT_EQ(killed, 8U);
    EXPECT_GT(clock.now() - ManualSteadyClock::start, silenceLimit);
}

// Worker 1 never tells of a run while worker 0's runs, each well inside the limit, move the clock
// past it: worker 1 is the one named.
TEST(KillHarness, aWorkerSilentPastTheLimitIsNamedAndEndsTheTestProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChildWatchdog watchdog("the death test of a silent kill worker");
    watchdog.watchNewChildren();
    const TemporaryFolder folder;
    EXPECT_EXIT(
        {
            ManualSteadyClock clock;
            const auto scenarioOf = slowRunsIn(folder, clock, 40s);
            killProgramAtEachSystemCallInWorkers(
                [&scenarioOf](std::size_t worker) {
                    while (worker == 1) {
                        ::pause();
                    }
                    return scenarioOf(worker);
                },
                16, 2, WorkerSilence{&clock, silenceLimit});
        },
        ::testing::ExitedWithCode(1), "kill worker 1 did not finish a run within 100 s");
}

} // namespace
} // namespace zel::test_support
