/*
 * Drives scheduled operations through an executor and a fake clock, so that periods pass by
 * advancing the clock instead of waiting. An operation hands its task to the executor, and the
 * result reaches the success or error callback once the test pumps with processOperations.
 * Outcomes are read from the returned identifiers, the counters and the captured log, whose exact
 * order tells one kind of refusal from another. The tests cover due, forced and dropped runs, and
 * a run whose thread cannot start.
 */
#include "zel/scheduling/ScheduledOperation.h"

#include "zel/logging/LoggerConfiguration.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/threads/ThreadStartError.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/Shortages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <unistd.h>

namespace zel::scheduling {
namespace {

using fundamentals::AbortSignal;
using ::testing::Contains;
using ::testing::ElementsAre;
using zel::test_support::FakeSteadyClock;
using zel::test_support::LogCapture;

using namespace std::chrono_literals;

// Far longer than these trivial tasks need, so a pump that returns without their results points to
// a fault and not to a slow machine.
constexpr std::chrono::milliseconds untilCompleted = std::chrono::minutes(5);

class ScheduledOperationTest : public ::testing::Test {
protected:
    ScheduledOperationTest() { logging::setConfiguredLoggers({{"OperationExecutor", 8}}); }
    ~ScheduledOperationTest() override { logging::setConfiguredLoggers({}); }

    // Without a period the operation gets no clock and runs only through schedule(). The callbacks
    // capture this, so the operation must not outlive the fixture.
    ScheduledOperation<bool> makeChecked(
        std::string name, fundamentals::Optional<std::chrono::milliseconds> period = {})
    {
        auto task = [this](const AbortSignal&) {
            ++m_runs;
            return true;
        };
        auto onSuccess = [this](bool&&) { ++m_successes; };
        // An unexpected error is swallowed here and shows only as a success count that is too low.
        auto onError = [](const std::exception&) {};
        if (period.hasValue()) {
            return ScheduledOperation<bool>(
                m_executor, period.value(), m_clock, std::move(name), task, onSuccess, onError);
        }
        return ScheduledOperation<bool>(m_executor, std::move(name), task, onSuccess, onError);
    }

    LogCapture m_capture{"OperationExecutor"};
    FakeSteadyClock m_clock;
    // Atomic because the task runs on another thread, while m_successes changes during pumping and
    // can stay a plain int.
    std::atomic<int> m_runs{0};
    int m_successes = 0;
    // Declared last so that it is destroyed first, while the counters and the log capture its work
    // may touch still exist.
    OperationExecutor m_executor{"Checker executor", 2};
};

TEST_F(ScheduledOperationTest, aPeriodicOperationIsDueOnePeriodAfterConstructionAndNeverRunsTwiceAtOnce)
{
    ScheduledOperation<bool> check = makeChecked("Connectivity check", 5000ms);

    // The limit itself counts as expired: at 4999ms the 5000ms period is one short, and the next
    // millisecond makes the run due.
    m_clock.advance(4999ms);
    EXPECT_FALSE(check.scheduleIfDue().hasValue());
    m_clock.advance(1ms);
    const fundamentals::Optional<Poco::UUID> first = check.scheduleIfDue();
    ASSERT_TRUE(first.hasValue());
    EXPECT_TRUE(m_executor.isScheduled(first.value()));

    // Due again, but the first run was not pumped yet.
    m_clock.advance(5000ms);
    // At 10000ms the timer has expired again, so this refusal comes from the first run alone,
    // which stays scheduled until it is pumped.
    EXPECT_FALSE(check.scheduleIfDue().hasValue());
    m_executor.processOperations(untilCompleted);
    EXPECT_EQ(m_successes, 1);

    // The refused check left the timer alone, so the next one goes ahead at once.
    const fundamentals::Optional<Poco::UUID> second = check.scheduleIfDue();
    ASSERT_TRUE(second.hasValue());
    EXPECT_FALSE(second.value() == first.value());
    // And that run restarted the period.
    m_executor.processOperations(untilCompleted);
    // The second run was scheduled at 10000ms, so at 14999ms one millisecond of its period is
    // left.
    m_clock.advance(4999ms);
    EXPECT_FALSE(check.scheduleIfDue().hasValue());

    EXPECT_THAT(m_capture.lines(),
        ElementsAre("Not scheduling 'Connectivity check' as it has not started or the timer is not expired.",
            "Scheduling operation 'Connectivity check'.", ::testing::HasSubstr("immediately starting"),
            "Not scheduling 'Connectivity check' as it is already scheduled.",
            "Scheduling operation 'Connectivity check'.", ::testing::HasSubstr("immediately starting"),
            "Not scheduling 'Connectivity check' as it has not started or the timer is not expired."));
}

// Unlike scheduleIfDue(), schedule() does not refuse while an earlier run is pending: two calls
// before one pump give two runs and two successes.
TEST_F(ScheduledOperationTest, aForcedOnlyOperationRunsOnlyWhenScheduledAndThenEveryTime)
{
    ScheduledOperation<bool> check = makeChecked("API status check");
    m_clock.advance(std::chrono::hours(24));
    EXPECT_FALSE(check.scheduleIfDue().hasValue());
    EXPECT_FALSE(m_executor.hasOperations());

    check.schedule();
    check.schedule();
    m_executor.processOperations(untilCompleted);

    EXPECT_EQ(m_runs.load(), 2);
    EXPECT_EQ(m_successes, 2);
}

// A dropped run leaves the timer expired. The clock stays at 5000ms between the two calls, yet the
// second logs the same three lines; had the first restarted the period, the second would report a
// timer that is not expired.
TEST_F(ScheduledOperationTest, whileTheExecutorShutsDownEveryDueCheckTriesAgain)
{
    ScheduledOperation<bool> check = makeChecked("Connectivity check", 5000ms);
    m_executor.shutdown();
    m_clock.advance(5000ms);

    EXPECT_FALSE(check.scheduleIfDue().hasValue());
    EXPECT_FALSE(check.scheduleIfDue().hasValue());

    const std::string scheduling = "Scheduling operation 'Connectivity check'.";
    const std::string dropped
        = "The executor 'Checker executor' dropped 'Connectivity check' because it's shutting down.";
    const std::string notScheduled = "Operation 'Connectivity check' was not scheduled: executor is shutting down.";
    EXPECT_THAT(m_capture.lines(), ElementsAre(scheduling, dropped, notScheduled, scheduling, dropped, notScheduled));
    EXPECT_EQ(m_runs.load(), 0);
}

// A machine short of threads: the due check cannot start its task. The error callback hears of it
// once, not at every period, and the check is tried again a period later, not at every pass.
TEST_F(ScheduledOperationTest, aRefusedThreadIsSaidOnceAndTheCheckIsTriedAgainEachPeriod)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root can make a user of its own whose process limit binds.";
    }
    // The thread limit applies to the process, so it is set in one of its own where it cannot
    // starve the other tests. The objects are created inside for the same reason.
    test_support::runInFreshProcess([] {
        ASSERT_TRUE(test_support::allowOnlyFurtherThreads(0));
        FakeSteadyClock clock;
        OperationExecutor executor("Short executor", 2);
        std::vector<std::string> failures;
        ScheduledOperation<bool> check(
            executor, 5000ms, clock, "Connectivity check", [](const AbortSignal&) { return true; },
            [](bool&&) { ADD_FAILURE() << "the check ran"; },
            [&failures](const std::exception& error) {
                const auto* refused = dynamic_cast<const threads::ThreadStartError*>(&error);
                failures.push_back(refused == nullptr ? std::string("other: ") + error.what() : refused->message());
            });
        clock.advance(5000ms);
        // Attempts fall at 5000ms, 10000ms and 15000ms, with a refusal at 9999ms, 14999ms and
        // 19999ms. Unlike a drop at shutdown, a thread that cannot start still yields an
        // identifier and restarts the period.
        for (int period = 1; period <= 3; ++period) {
            SCOPED_TRACE(period);
            EXPECT_TRUE(check.scheduleIfDue().hasValue());
            executor.processOperations(untilCompleted);
            // Not at the next pass, but a period later.
            clock.advance(4999ms);
            EXPECT_FALSE(check.scheduleIfDue().hasValue());
            clock.advance(1ms);
        }
        // Three failed attempts leave one entry. The ending is the system's text for EAGAIN, the
        // error for a thread refused by a limit.
        EXPECT_THAT(failures,
            ElementsAre("The thread 'Connectivity check' could not be started. Resource temporarily unavailable"));
    });
}

} // namespace
} // namespace zel::scheduling
