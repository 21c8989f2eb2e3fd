/*
 * Checks one pass of the application's tick and the choice of token action on going online. For
 * the order of a pass, the fixture loads executors with operations whose callbacks write to one
 * record, and the parts without an executor write to that same record directly. The executors have
 * to be prepared first, then released, and only then may the tick pump them. Time comes from a
 * manual clock, so an interval passes by advancing it and no test sleeps.
 */
#include "zel/launcher/ApplicationTick.h"

#include "zel/scheduling/OperationExecutor.h"

#include "tests/support/common/ManualSteadyClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace zel::launcher {
namespace {

using namespace std::chrono_literals;
using test_support::ManualSteadyClock;

// Executors that each hold one finished operation: the pass that pumps an executor runs that
// operation's callback, which writes the executor's name into the record.
class TickTest : public ::testing::Test {
protected:
    // The name goes into the callback by value, since that runs in a later pump, when the caller's
    // temporary string is gone.
    void prepare(scheduling::OperationExecutor& executor, const std::string& name)
    {
        // Counted here, before scheduling, and not inside the task: a task that has not started
        // yet then still counts as running, and the wait for zero cannot end early.
        m_running.fetch_add(1);
        (void)executor.schedule<int>(
            name,
            [this](const fundamentals::AbortSignal&) {
                // Holds the work back so that the first pump below cannot find it finished and
                // write the name too early.
                m_released.wait();
                m_running.fetch_sub(1);
                return 0;
            },
            [this, name](int&&) { m_record.push_back(name); }, [](const std::exception&) {});
        // The first pump starts the operation, which waits for the release; its callback waits
        // for the next pump.
        executor.processOperations();
    }

    // Frees every prepared task at once. A promise takes its value only once, so a second call in
    // the same test would throw.
    void releaseAndWaitForTasks()
    {
        m_release.set_value();
        while (m_running.load() != 0) {
            std::this_thread::yield();
        }
    }

    ManualSteadyClock m_clock;
    std::vector<std::string> m_record;
    std::atomic<int> m_running{0};
    std::promise<void> m_release;
    // Has to stay below m_release, from which it is initialised. It is shared because several
    // tasks wait for the one release.
    std::shared_future<void> m_released{m_release.get_future().share()};
};

TEST_F(TickTest, onePassRefreshesThenPumpsAndTicksInOrder)
{
    scheduling::OperationExecutor authenticator("Authenticator executor", 1);
    scheduling::OperationExecutor metrics("MetricsManager request executor", 1);
    scheduling::OperationExecutor checker("Internet Connectivity Checker", 2);
    scheduling::OperationExecutor application("Application executor", 3);
    scheduling::OperationExecutor goodies("Goodie Downloader executor", 1);
    for (auto* executor : {&authenticator, &metrics, &checker, &application, &goodies}) {
        // These names appear in the record when the tick pumps the executor, not now, so the
        // record shows the tick's order and not this loop's.
        prepare(*executor,
            executor == &authenticator     ? "authenticator"
                : executor == &metrics     ? "metrics"
                : executor == &checker     ? "internet monitor"
                : executor == &application ? "application"
                                           : "goodies");
    }
    releaseAndWaitForTasks();

    const fundamentals::Optional<AccessTokenTimer> timer(AccessTokenTimer::startingNow(m_clock, 60s));
    TickParts parts;
    parts.accessTokenTimer = &timer;
    parts.refreshAccessToken = [this] { m_record.push_back("refresh"); };
    parts.authenticatorExecutor = &authenticator;
    parts.metricsExecutor = &metrics;
    // The monitor is given as a function, not as an executor, so its entry appears only because
    // this function pumps the checker.
    parts.internetMonitor = [&] { checker.processOperations(); };
    parts.applicationExecutor = &application;
    parts.steamCallbacks = [this] { m_record.push_back("steam"); };
    parts.groupStoreProcessing = [this] { m_record.push_back("group store"); };
    parts.epicTick = [this] { m_record.push_back("epic"); };
    parts.goodieExecutor = &goodies;

    // Exactly the timer's interval, which already counts as expired.
    m_clock.advance(60s);
    runTick(parts);
    EXPECT_EQ(m_record,
        (std::vector<std::string>{"refresh", "authenticator", "metrics", "internet monitor", "application", "steam",
            "group store", "epic", "goodies"}));

    // Nothing left to pump; the timer stays expired and asks again.
    m_record.clear();
    // Each executor's only callback has run, so those five names are missing now. The refresh
    // function here just writes its name and starts no new timer, which is why "refresh" comes
    // again.
    runTick(parts);
    EXPECT_EQ(m_record, (std::vector<std::string>{"refresh", "steam", "group store", "epic"}));
}

TEST_F(TickTest, theRefreshWaitsForTheWholeInterval)
{
    struct Case {
        std::string name;
        fundamentals::Optional<AccessTokenTimer> timer;
        std::chrono::nanoseconds elapsed;
        bool refreshes;
    };
    // With an interval of 30s, 29.999s asks for nothing and 30s asks for a refresh. An interval of
    // zero means no refresh at all, even after an hour, while the forced flag asks for one with no
    // time elapsed.
    const std::vector<Case> cases = {
        {"no timer", {}, 1h, false},
        {"no interval", AccessTokenTimer::startingNow(m_clock, 0s), 1h, false},
        {"a second early", AccessTokenTimer::startingNow(m_clock, 30s), 29s + 999ms, false},
        {"exactly at the interval", AccessTokenTimer::startingNow(m_clock, 30s), 30s, true},
        {"forced", AccessTokenTimer{true, m_clock.now(), &m_clock, 30s}, 0s, true},
    };
    for (const Case& each : cases) {
        ManualSteadyClock clock;
        auto timer = each.timer;
        // Moves the copied timer to this case's own clock before that clock advances, so the
        // timer's age is exactly the elapsed time of the case.
        if (timer.hasValue()) {
            timer.value().clock = &clock;
            timer.value().start = clock.now();
        }
        clock.advance(each.elapsed);
        int refreshes = 0;
        // The other parts stay unset, so the pass also has to cope without them.
        TickParts parts;
        parts.accessTokenTimer = &timer;
        parts.refreshAccessToken = [&] { ++refreshes; };
        runTick(parts);
        EXPECT_EQ(refreshes, each.refreshes ? 1 : 0) << each.name;
    }
}

TEST_F(TickTest, goingOnlineKeepsRefreshesOrSignsInByTheTokensTimeLeft)
{
    struct Case {
        std::string name;
        bool engaged;
        std::chrono::nanoseconds elapsed;
        bool authenticated;
        OnlineTokenAction expected;
    };
    // The timer runs for 60s. After 10s there are 50s left and the token is kept; at 60s nothing
    // is left but it is not overdue, so it is refreshed; at 61s only a sign-in helps. Without a
    // session the time left does not count, and without a timer the session alone decides.
    const std::vector<Case> cases = {
        {"time left", true, 10s, true, OnlineTokenAction::KeepValidToken},
        {"last second", true, 60s, true, OnlineTokenAction::RefreshAccessToken},
        {"overdue", true, 61s, true, OnlineTokenAction::SignInWithPersistedToken},
        {"time left without a session", true, 10s, false, OnlineTokenAction::SignInWithPersistedToken},
        {"no timer with a session", false, 0s, true, OnlineTokenAction::RefreshAccessToken},
        {"no timer without a session", false, 0s, false, OnlineTokenAction::SignInWithPersistedToken},
    };
    for (const Case& each : cases) {
        ManualSteadyClock clock;
        fundamentals::Optional<AccessTokenTimer> timer;
        if (each.engaged) {
            timer = AccessTokenTimer::startingNow(clock, 60s);
        }
        clock.advance(each.elapsed);
        EXPECT_EQ(onlineTokenAction(timer, each.authenticated), each.expected) << each.name;
    }
}

} // namespace
} // namespace zel::launcher
