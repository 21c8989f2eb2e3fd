/*
 * Exercises an executor that runs tasks away from the calling thread, up to a limit, and queues
 * the rest. A test schedules operations and then pumps with processOperations, which delivers
 * results through callbacks on the pumping thread and moves the queue on. Abort and shutdown end
 * operations without a success callback and wait for tasks that are already running. Latches hold
 * tasks or callbacks at known points, so that the tests don't depend on timing. Outcomes are read
 * from the recorded events, the captured log lines and the executor's own queries.
 */
#include "zel/scheduling/OperationExecutor.h"

#include "zel/logging/LoggerConfiguration.h"

#include "zel/threads/ThreadStartError.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/Shortages.h"
#include "tests/support/common/Waiting.h"

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <unistd.h>

namespace zel::scheduling {
namespace {

using fundamentals::AbortReason;
using fundamentals::AbortSignal;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using zel::test_support::LogCapture;

// A pump given this wait returns as soon as each running task completed; only a fault makes it
// wait this long.
constexpr std::chrono::milliseconds completionLimit = std::chrono::minutes(5);

// Polls until the operation is aborted, as a long task that watches its signal does.
void waitForAbort(const AbortSignal& signal)
{
    // The expectation is nonfatal, so the task returns even when no abort arrives, and whoever
    // waits for it isn't held up forever.
    EXPECT_TRUE(test_support::pollUntil([&signal] { return signal.isAborted(); })) << "the task was never aborted";
}

// Serves as the error callback wherever no error is expected. It records a failure instead of
// throwing, so the pump that called it carries on.
void failOnError(const std::exception& error)
{
    ADD_FAILURE() << "unexpected error callback: " << error.what();
}

// Events in the order they happened, from any thread.
class EventLog {
public:
    void add(std::string event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    // Returns a copy made under the lock, so a test can compare it while a task on another thread
    // still adds events.
    [[nodiscard]] std::vector<std::string> events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex; // guards m_events
    std::vector<std::string> m_events;
};

// The log capture and the event log belong to the fixture, while each test creates its executor as
// a local. The executor is therefore destroyed first, and its destructor waits for running tasks,
// so callbacks and tasks that hold this never outlive the event log. Logger configuration is set
// once the capture exists and emptied before the capture goes.
class OperationExecutorTest : public ::testing::Test {
protected:
    OperationExecutorTest() { logging::setConfiguredLoggers({{"OperationExecutor", 8}}); }
    ~OperationExecutorTest() override { logging::setConfiguredLoggers({}); }

    // Schedules an operation whose task and success callback note themselves in the event log.
    Poco::UUID scheduleRecorded(OperationExecutor& executor, const std::string& name)
    {
        // The name is captured by copy because both lambdas outlive this call. The task notes
        // itself from another thread, the success callback from the pumping one.
        return executor.schedule<bool>(
            name,
            [this, name](const AbortSignal&) {
                m_events.add("run " + name);
                return true;
            },
            [this, name](bool&&) { m_events.add("success " + name); }, failOnError);
    }

    LogCapture m_capture{"OperationExecutor"};
    EventLog m_events;
};

TEST_F(OperationExecutorTest, withALimitOfOneQueuedOperationsStartOnePerPassInSchedulingOrder)
{
    OperationExecutor executor("Test executor", 1);

    const Poco::UUID first = scheduleRecorded(executor, "first");
    const Poco::UUID second = scheduleRecorded(executor, "second");
    const Poco::UUID third = scheduleRecorded(executor, "third");
    // An operation counts as scheduled whether it is executing, as the first is here, or still
    // queued, as the other two are.
    EXPECT_TRUE(executor.isScheduled(first));
    EXPECT_TRUE(executor.isScheduled(second));
    EXPECT_TRUE(executor.isScheduled(third));

    // Waits for the first task, delivers its result and removes it. With room for one operation,
    // three of them need three passes.
    executor.processOperations(completionLimit);
    EXPECT_FALSE(executor.isScheduled(first));
    EXPECT_TRUE(executor.isScheduled(second));
    executor.processOperations(completionLimit);
    executor.processOperations(completionLimit);

    EXPECT_THAT(m_events.events(),
        ElementsAre("run first", "success first", "run second", "success second", "run third", "success third"));
    EXPECT_FALSE(executor.hasOperations());
    // The count in a postponing line is taken before the operation joins the queue (0 for second,
    // 1 for third), while the count in a starting line is taken after it left (1, then 0). The
    // match is exact, so an additional log line would fail the test.
    EXPECT_THAT(m_capture.lines(),
        ElementsAre(fmt::format("The executor 'Test executor' is immediately starting operation 'first' ({}).",
                        first.toString()),
            fmt::format("The executor 'Test executor' is postponing operation 'second' ({}). Currently 0 pending.",
                second.toString()),
            fmt::format("The executor 'Test executor' is postponing operation 'third' ({}). Currently 1 pending.",
                third.toString()),
            fmt::format("The executor 'Test executor' is starting postponed operation 'second' ({}). There remain 1 "
                        "pending operations.",
                second.toString()),
            fmt::format("The executor 'Test executor' is starting postponed operation 'third' ({}). There remain 0 "
                        "pending operations.",
                third.toString())));
}

TEST_F(OperationExecutorTest, aNewOperationNeverOvertakesAQueuedOneEvenWithRoom)
{
    OperationExecutor executor("Test executor", 1);
    const Poco::UUID first = scheduleRecorded(executor, "first");
    scheduleRecorded(executor, "second");
    // Frees the only slot without a pump, which leaves the executor with room and a nonempty queue
    // at the same time.
    ASSERT_TRUE(executor.abort(first, AbortReason::UserRequestedDelete));

    // Nothing executes now, but "second" still waits.
    const Poco::UUID third = scheduleRecorded(executor, "third");
    // A count of 1 shows that third was placed behind second, although the limit alone would have
    // let it start.
    EXPECT_THAT(m_capture.lines(),
        Contains(fmt::format("The executor 'Test executor' is postponing operation 'third' ({}). Currently 1 pending.",
            third.toString())));

    // The first pass finds nothing executing and so has no result to deliver, which is why two
    // operations are given three passes.
    for (int pass = 0; pass < 3; ++pass) {
        executor.processOperations(completionLimit);
    }
    std::vector<std::string> events = m_events.events();
    // Whether the first task noted itself before the abort is a race between threads, so both
    // outcomes are accepted.
    std::erase(events, "run first");
    EXPECT_THAT(events, ElementsAre("run second", "success second", "run third", "success third"));
}

TEST_F(OperationExecutorTest, callbacksRunOnThePumpingThreadInIdentifierOrder)
{
    OperationExecutor executor("Test executor", 5);
    std::vector<Poco::UUID> scheduled;
    std::vector<Poco::UUID> delivered;
    std::vector<std::thread::id> callbackThreads;
    for (int index = 0; index < 5; ++index) {
        // The callback needs the identifier that schedule returns only after taking the callback,
        // so both share a slot that is filled afterwards. This works because callbacks wait for
        // the pump, which this thread calls later.
        auto id = std::make_shared<Poco::UUID>();
        *id = executor.schedule<int>(
            fmt::format("operation {}", index), [index](const AbortSignal&) { return index; },
            [&, id](int&&) {
                delivered.push_back(*id);
                callbackThreads.push_back(std::this_thread::get_id());
            },
            failOnError);
        scheduled.push_back(*id);
    }

    // The limit of five lets all five tasks run at once, and this single pass has to deliver every
    // one of them.
    executor.processOperations(completionLimit);

    // Identifiers need not sort in the order they were handed out, so the expected order is
    // obtained by sorting them.
    std::sort(scheduled.begin(), scheduled.end());
    EXPECT_EQ(delivered, scheduled);
    EXPECT_EQ(callbackThreads, std::vector<std::thread::id>(5, std::this_thread::get_id()));
    EXPECT_FALSE(executor.hasOperations());
}

TEST_F(OperationExecutorTest, aFailingTaskOrSuccessCallbackLeadsToTheErrorCallback)
{
    struct Case {
        std::string label;
        std::function<int(const AbortSignal&)> task;
        bool withSuccessCallback;
        bool successCallbackThrows;
        int expectedSuccessCalls;
        std::string expectedError;
    };
    // In the second row the task succeeds with 7, the success callback is counted once and throws,
    // and its exception reaches the error callback. In the third row calling an empty
    // std::function throws std::bad_function_call, whose text depends on the standard library and
    // is therefore taken from an instance.
    const std::vector<Case> cases = {
        {"throwing task", [](const AbortSignal&) -> int { throw std::runtime_error("task failed"); }, true, false, 0,
            "task failed"},
        {"throwing success callback", [](const AbortSignal&) { return 7; }, true, true, 1, "callback failed"},
        {"missing success callback", [](const AbortSignal&) { return 7; }, false, false, 0,
            std::bad_function_call().what()},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label);
        OperationExecutor executor("Test executor", 1);
        // The counter and the error list need no lock, since callbacks run on the thread that
        // pumps, which is this one.
        int successCalls = 0;
        std::vector<std::string> errors;
        std::function<void(int&&)> onSuccess;
        if (each.withSuccessCallback) {
            onSuccess = [&, throws = each.successCallbackThrows](int&&) {
                ++successCalls;
                if (throws) {
                    throw std::runtime_error("callback failed");
                }
            };
        }
        const Poco::UUID id = executor.schedule<int>(
            "failing", each.task, onSuccess, [&](const std::exception& error) { errors.emplace_back(error.what()); });

        executor.processOperations(completionLimit);

        EXPECT_EQ(successCalls, each.expectedSuccessCalls);
        // Exactly one error is expected, so a failure reported twice would be noticed too.
        EXPECT_THAT(errors, ElementsAre(each.expectedError));
        EXPECT_FALSE(executor.isScheduled(id));
    }
}

TEST_F(OperationExecutorTest, abortingAnExecutingOperationWaitsForItsTaskAndRunsNoCallback)
{
    OperationExecutor executor("Test executor", 1);
    std::latch started(1);
    bool returned = false;
    AbortReason seenReason = AbortReason::None;
    const Poco::UUID id = executor.schedule<int>(
        "watching",
        [&](const AbortSignal& signal) {
            started.count_down();
            waitForAbort(signal);
            seenReason = signal.reason();
            returned = true;
            return 42;
        },
        [&](int&&) { m_events.add("success"); }, [&](const std::exception&) { m_events.add("error"); });
    // Without this wait the abort could come before the task has begun, and the test would no
    // longer show that abort waits for a running task.
    started.wait();

    EXPECT_TRUE(executor.abort(id, AbortReason::AuthLost));
    // Read without a lock: abort returned only after the task did.
    EXPECT_TRUE(returned);
    EXPECT_EQ(seenReason, AbortReason::AuthLost);

    // The task did return 42, but its operation was removed by the abort, so a later pass has
    // nothing to deliver and neither callback runs.
    executor.processOperations(completionLimit);
    EXPECT_TRUE(m_events.events().empty());
    EXPECT_FALSE(executor.isScheduled(id));
    // The identifier is no longer known, and aborting an unknown operation is answered with false
    // rather than an error.
    EXPECT_FALSE(executor.abort(id, AbortReason::AuthLost));
    const std::vector<std::string> lines = m_capture.lines();
    EXPECT_THAT(lines, Contains(fmt::format("Aborting executing operation '{}'.", id.toString())));
    EXPECT_THAT(lines, Contains(fmt::format("Aborting operation '{}' due to 'AuthLost'.", id.toString())));
}

TEST_F(OperationExecutorTest, withALimitOfZeroNothingStartsAndAnAbortedPendingTaskNeverRuns)
{
    OperationExecutor executor("Test executor", 0);
    const Poco::UUID first = scheduleRecorded(executor, "first");
    const Poco::UUID second = scheduleRecorded(executor, "second");
    for (int pass = 0; pass < 3; ++pass) {
        // With a limit of zero nothing can be executing, so these passes need no waiting time.
        executor.processOperations({});
    }
    EXPECT_TRUE(executor.isScheduled(first));
    EXPECT_TRUE(executor.isScheduled(second));

    EXPECT_TRUE(executor.abort(first, AbortReason::UserRequestedSuspend));
    EXPECT_FALSE(executor.abort(first, AbortReason::UserRequestedSuspend));
    EXPECT_FALSE(executor.isScheduled(first));
    EXPECT_THAT(m_capture.lines(), Contains(fmt::format("Aborting pending operation '{}'.", first.toString())));

    // The second operation is still queued here. Shutdown discards it without running its task or
    // a callback, as the empty event log shows.
    executor.shutdown();
    EXPECT_FALSE(executor.hasOperations());
    EXPECT_TRUE(m_events.events().empty());
}

TEST_F(OperationExecutorTest, shutdownAbortsRunningTasksAndDropsEveryLaterSchedule)
{
    OperationExecutor executor("Test executor", 1);
    std::latch started(1);
    AbortReason seenReason = AbortReason::None;
    const Poco::UUID running = executor.schedule<int>(
        "running",
        [&](const AbortSignal& signal) {
            started.count_down();
            waitForAbort(signal);
            seenReason = signal.reason();
            return 1;
        },
        [&](int&&) { m_events.add("success running"); }, failOnError);
    // Queued behind the running task. Its task and callback would both leave an event, so the
    // empty log below proves that neither ran.
    scheduleRecorded(executor, "pending");
    started.wait();

    executor.shutdown();

    // Can be read without a lock because shutdown returned only after the running task had written
    // it.
    EXPECT_EQ(seenReason, AbortReason::ClientShutdown);
    EXPECT_FALSE(executor.hasOperations());
    EXPECT_TRUE(m_events.events().empty());

    // Each of the three callables below holds a copy of this pointer. A use count back at 1 shows
    // that the executor kept none of them after refusing the operation.
    auto token = std::make_shared<int>(0);
    const Poco::UUID dropped = executor.schedule<int>(
        "late", [token](const AbortSignal&) { return *token; }, [token](int&&) {}, [token](const std::exception&) {});
    EXPECT_EQ(dropped, nullUuid);
    EXPECT_TRUE(dropped.isNull());
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(executor.hasOperations());
    const std::vector<std::string> lines = m_capture.lines();
    EXPECT_THAT(lines, Contains(fmt::format("Aborting operation '{}' due to 'ClientShutdown'.", running.toString())));
    EXPECT_THAT(lines, Contains("The executor 'Test executor' dropped 'late' because it's shutting down."));
}

TEST_F(OperationExecutorTest, theDestructorShutsDownAndWaitsForRunningTasks)
{
    // Declared outside the block because the task writes it while the executor's destructor is
    // waiting, and it is read once the executor is gone.
    AbortReason seenReason = AbortReason::None;
    {
        OperationExecutor executor("Test executor", 1);
        std::latch started(1);
        executor.schedule<int>(
            "running",
            [&](const AbortSignal& signal) {
                started.count_down();
                waitForAbort(signal);
                seenReason = signal.reason();
                return 1;
            },
            [](int&&) {}, failOnError);
        // Makes sure the task is running when the block ends, so the destructor meets an executing
        // operation and not one about to start.
        started.wait();
    }
    EXPECT_EQ(seenReason, AbortReason::ClientShutdown);
}

TEST_F(OperationExecutorTest, aPumpPassWhileAnotherThreadHoldsTheLockDoesNothing)
{
    OperationExecutor executor("Test executor", 1);
    // The first latch tells this thread that the other pump is inside the callback, and the second
    // keeps it there until the checks are done.
    std::latch inCallback(1);
    std::latch release(1);
    executor.schedule<int>(
        "blocking", [](const AbortSignal&) { return 1; },
        [&](int&&) {
            inCallback.count_down();
            release.wait();
        },
        failOnError);
    const Poco::UUID waiting = scheduleRecorded(executor, "waiting");

    // The other thread's pass holds the lock while the callback blocks.
    std::thread otherPump([&] { executor.processOperations(completionLimit); });
    inCallback.wait();

    // Has to return at once despite the long limit. If it waited for the lock, the test would
    // hang, since the callback is released only further down.
    executor.processOperations(completionLimit);
    // A pass that went ahead would have removed "blocking" and started "waiting".
    EXPECT_THAT(m_capture.lines(), Not(Contains(HasSubstr("starting postponed operation"))));

    release.count_down();
    otherPump.join();
    // The other pump delivered only "blocking". The result of "waiting" takes another pass, so the
    // operation is still known here.
    EXPECT_TRUE(executor.isScheduled(waiting));
    executor.processOperations(completionLimit);
    EXPECT_THAT(m_events.events(), ElementsAre("run waiting", "success waiting"));
}

TEST_F(OperationExecutorTest, aCallbackMayScheduleOnItsOwnExecutor)
{
    OperationExecutor executor("Test executor", 1);
    // The pump holds its lock during the callback, so scheduling from there must work on the
    // thread that already owns it. The outer operation still occupies the only slot at that
    // moment, so the inner one is queued and completes in the second pass.
    executor.schedule<int>(
        "outer", [](const AbortSignal&) { return 1; }, [&](int&&) { scheduleRecorded(executor, "inner"); },
        failOnError);

    executor.processOperations(completionLimit);
    executor.processOperations(completionLimit);

    EXPECT_THAT(m_events.events(), ElementsAre("run inner", "success inner"));
}

TEST_F(OperationExecutorTest, theDumpListsExecutingAndPendingOperations)
{
    OperationExecutor executor("Dump executor", 1);
    // An empty list still prints the line break and tab after its heading.
    EXPECT_EQ(
        fmt::format("{}", executor), "Executor 'Dump executor':\nExecuting Operations:\n\t\nPending Operations:\n\t");

    // Holds the first task open, so that the dump below shows it as not finished on every run.
    std::latch release(1);
    std::string dumpInCallback;
    const Poco::UUID first = executor.schedule<int>(
        "first",
        [&](const AbortSignal&) {
            release.wait();
            return 1;
        },
        [&](int&&) { dumpInCallback = fmt::format("{}", executor); }, failOnError);
    const Poco::UUID second = scheduleRecorded(executor, "second");
    const Poco::UUID third = scheduleRecorded(executor, "third");

    EXPECT_EQ(fmt::format("{}", executor),
        fmt::format("Executor 'Dump executor':\nExecuting Operations:\n\tfirst ({}) -- Is Not Finished -- Is Not "
                    "Aborted\nPending Operations:\n\tsecond ({}) -- Is Not Finished -- Is Not Aborted\n\tthird ({}) "
                    "-- Is Not Finished -- Is Not Aborted",
            first.toString(), second.toString(), third.toString()));

    release.count_down();
    executor.processOperations(completionLimit);
    // During its callback an operation is still listed as executing, now finished, because it is
    // removed only afterwards. The second one is still pending for the same reason: the slot isn't
    // free until the callback is done.
    EXPECT_EQ(dumpInCallback,
        fmt::format("Executor 'Dump executor':\nExecuting Operations:\n\tfirst ({}) -- Is Finished -- Is Not "
                    "Aborted\nPending Operations:\n\tsecond ({}) -- Is Not Finished -- Is Not Aborted\n\tthird ({}) "
                    "-- Is Not Finished -- Is Not Aborted",
            first.toString(), second.toString(), third.toString()));
}

// A machine short of threads: the task cannot start, now or when its turn comes in a pump. That is
// the task's failure, said to the one who asked for it; neither the schedule nor the pump throws.
TEST_F(OperationExecutorTest, aTaskWhoseThreadIsRefusedFailsNamingTheOperationAndNothingThrows)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root can make a user of its own whose process limit binds.";
    }
    // The thread limit applies to a process of its own, so the tests that follow can still start
    // threads.
    test_support::runInFreshProcess([] {
        ASSERT_TRUE(test_support::allowOnlyFurtherThreads(0));
        OperationExecutor executor("Short executor", 1);
        std::vector<std::string> failures;
        bool ran = false;
        // The two names take the two ways of starting. The first is tried within schedule. The
        // second is queued, because the failed first one keeps its slot until a pump delivers its
        // error.
        for (const std::string name : {"Started at once", "Started by a pump"}) {
            executor.schedule<bool>(
                name,
                [&ran](const AbortSignal&) {
                    ran = true;
                    return true;
                },
                [&ran](bool&&) { ran = true; },
                [&failures](const std::exception& error) {
                    // An error of another type is recorded with a prefix, so it shows up in the
                    // comparison below instead of passing for a refused thread.
                    const auto* refused = dynamic_cast<const threads::ThreadStartError*>(&error);
                    failures.push_back(refused == nullptr ? std::string("other: ") + error.what()
                                                          : refused->thread() + ": " + refused->reason());
                });
        }
        // This pass reports the first failure and tries to start the second operation, and the
        // next pass reports that failure in turn.
        executor.processOperations(completionLimit);
        executor.processOperations(completionLimit);

        // The reason is the system's text for EAGAIN, the error that creating a thread gives when
        // a process limit is reached.
        EXPECT_THAT(failures,
            ElementsAre("Started at once: Resource temporarily unavailable",
                "Started by a pump: Resource temporarily unavailable"));
        EXPECT_FALSE(ran);
        EXPECT_FALSE(executor.hasOperations());
    });
}

} // namespace
} // namespace zel::scheduling
