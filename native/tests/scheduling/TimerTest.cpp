/*
 * Runs real timer threads against the steady clock and checks their firings and log lines. Since
 * thread timing varies, the tests synchronise on latches set by the callback, or on a hook called
 * just before the thread waits, instead of sleeping. They stop the timer before reading the log or
 * plain counters, so that its thread no longer changes them. The cases cover the initial delay,
 * repetition, an early stop, a throwing callback and a second stop.
 */
#include "zel/scheduling/Timer.h"

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/DefaultLoggerCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>

namespace zel::scheduling {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zel::test_support::DefaultLoggerCapture;
using zel::test_support::LogCapture;

using namespace std::chrono_literals;

using MillisecondTimer = Timer<std::chrono::milliseconds, std::chrono::milliseconds, 0>;
using MillisecondTimerImplementation
    = internals::TimerImplementation<std::chrono::milliseconds, std::chrono::milliseconds, 0>;

// Lets a test wait until the timer's thread is about to wait: it then holds the timer's mutex,
// and a stop can only get in while the thread waits.
class ObservedTimer : public MillisecondTimerImplementation {
public:
    ObservedTimer(std::string name, std::chrono::milliseconds interval, std::function<void()> callback,
        std::chrono::milliseconds initialDelay)
        : MillisecondTimerImplementation(std::move(name), interval, std::move(callback), initialDelay)
    {
        // Started here and not earlier because the new thread calls onBeforeWait(), which needs
        // this class's mutex, condition variable and counter to be constructed.
        startThread();
    }

    ~ObservedTimer() override
    {
        // Stops the thread while the members used by onBeforeWait() still exist; after the base
        // destructor took over, it would be too late. A test that has already stopped the timer
        // leaves nothing to do here.
        if (hasThread()) {
            stop();
        }
    }

    ObservedTimer(const ObservedTimer&) = delete;
    ObservedTimer& operator=(const ObservedTimer&) = delete;

    void waitForWaits(int count)
    {
        std::unique_lock lock(m_mutex);
        // The predicate makes the order irrelevant: if the thread reached its wait before this
        // call, the count is already high enough and no notification is needed.
        m_changed.wait(lock, [&] { return m_waits >= count; });
    }

    [[nodiscard]] int waits()
    {
        const std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    // Runs on the timer's thread. The lock is released before notifying, so that a woken test does
    // not run straight into a held mutex.
    void onBeforeWait() override
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_waits;
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex; // guards m_waits
    std::condition_variable m_changed;
    int m_waits = 0;
};

class TimerTest : public ::testing::Test {
protected:
    TimerTest() { logging::setConfiguredLoggers({{"Timer", 8}}); }
    ~TimerTest() override { logging::setConfiguredLoggers({}); }

    LogCapture m_capture{"Timer"};
};

TEST_F(TimerTest, withoutInitialDelayTheTimerFiresAtOnceAndThenEveryInterval)
{
    std::atomic<int> firings{0};
    std::latch firedThreeTimes(1);
    MillisecondTimer timer(
        "Repeating", 1ms,
        [&] {
            // Counts down on exactly the third firing. The latch starts at 1, and further firings
            // before the stop must not take it below zero, which is undefined.
            if (++firings == 3) {
                firedThreeTimes.count_down();
            }
        },
        0ms);
    firedThreeTimes.wait();
    timer.stop();

    // More than three is possible, because the timer may fire again between the latch opening and
    // the stop.
    EXPECT_GE(firings.load(), 3);
    const std::vector<std::string> lines = m_capture.lines();
    EXPECT_EQ(lines.front(), "The timer 'Repeating' is starting after a delay of 0ms and firing every 1ms.");
    EXPECT_THAT(lines, Contains(HasSubstr("Firing Timer 'Repeating' after waiting ")));
    EXPECT_THAT(lines, Contains("The timer 'Repeating' had the interval elapse, and will perform a full wait of 1ms."));
    // A delay of 0ms skips the initial wait altogether, so its log line must not appear.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("will delay firing"))));
    EXPECT_EQ(lines.back(), "The timer 'Repeating' is stopped.");
}

// On the clock the timer reads, from before its start: its thread may start after the delay has
// passed, and then rightly fires at once.
TEST_F(TimerTest, theFirstFiringComesNoEarlierThanTheInitialDelay)
{
    const auto& clock = fundamentals::processSteadyClock();
    std::latch fired(1);
    std::chrono::steady_clock::time_point firedAt;
    const auto constructedAt = clock.now();
    // The hour-long interval rules out a second firing during the test, which would overwrite
    // firedAt and count the latch down again.
    MillisecondTimer timer(
        "Delayed", std::chrono::hours(1),
        [&] {
            firedAt = clock.now();
            fired.count_down();
        },
        20ms);
    // Also hands over firedAt: it is written before count_down(), so it can be read once wait()
    // returns, without a lock.
    fired.wait();
    // Wakes the thread from its hour-long wait.
    timer.stop();

    EXPECT_GE(firedAt - constructedAt, 20ms);
}

TEST_F(TimerTest, aStopDuringTheInitialDelayEndsTheThreadWithoutFiring)
{
    int firings = 0;
    ObservedTimer timer(
        "Stopped early", 1ms, [&] { ++firings; }, std::chrono::hours(1));
    // Without this the stop could come before the thread's first wait, and the order of the log
    // lines below would vary.
    timer.waitForWaits(1);

    timer.stop();

    EXPECT_EQ(firings, 0);
    // One call of the hook belongs to the initial delay, the other to a further pass that ends
    // without firing because the timer was stopped.
    EXPECT_EQ(timer.waits(), 2);
    EXPECT_THAT(m_capture.lines(),
        ElementsAre("The timer 'Stopped early' is starting after a delay of 3600000ms and firing every 1ms.",
            HasSubstr("The timer 'Stopped early' will delay firing for "),
            "The timer 'Stopped early' is preparing to stop.", "The timer 'Stopped early' is stopping.",
            HasSubstr("The timer 'Stopped early' delayed firing for "),
            "The timer 'Stopped early' is no longer set to keep firing.", "The timer 'Stopped early' is stopped."));
}

TEST_F(TimerTest, aThrowingCallbackIsLoggedAndTheTimerKeepsFiring)
{
    // The callback's error goes to the default logger and not to the Timer logger the fixture
    // captures.
    DefaultLoggerCapture application;
    std::atomic<int> firings{0};
    std::latch firedAgain(1);
    MillisecondTimer timer(
        "Failing", 1ms,
        [&] {
            const int firing = ++firings;
            if (firing == 1) {
                throw std::runtime_error("boom");
            }
            // Reaching a second firing proves that the exception from the first did not end the
            // thread. Later firings neither throw nor touch the latch, so exactly one error is
            // logged.
            if (firing == 2) {
                firedAgain.count_down();
            }
        },
        0ms);
    firedAgain.wait();
    timer.stop();

    const std::vector<Poco::Message> messages = application.messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_THAT(messages.front().getText(), HasSubstr("The timer 'Failing' had an error. boom"));
    EXPECT_EQ(messages.front().getPriority(), Poco::Message::PRIO_ERROR);
}

TEST_F(TimerTest, stoppingTwiceIsHarmless)
{
    MillisecondTimer timer(
        "Twice", std::chrono::hours(1), [] {}, std::chrono::hours(1));
    timer.stop();
    // Measured instead of assumed, since the first stop may come before or after the thread's
    // first wait. The second stop must then add just its own three lines.
    const std::size_t linesAfterFirstStop = m_capture.texts().size();

    timer.stop();

    const std::vector<std::string> lines = m_capture.lines();
    ASSERT_EQ(lines.size(), linesAfterFirstStop + 3);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
        ElementsAre("The timer 'Twice' is preparing to stop.", "The timer 'Twice' is stopping.",
            "The timer 'Twice' is stopped."));
}

} // namespace
} // namespace zel::scheduling
