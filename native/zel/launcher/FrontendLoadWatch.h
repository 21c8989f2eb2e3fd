#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <chrono>

namespace zel::launcher {

// The decisions of the page-load watch: the page has 15 seconds after each load start to signal
// that it finished loading; a failed load or a missed deadline is reported, and the launcher falls
// back to launching the game, but only once per run, whatever else still fails afterwards. Main
// thread.
class FrontendLoadWatch {
public:
    static constexpr std::chrono::seconds timeout{15};
    // Tests of the whole program on a loaded machine give the page longer, in whole seconds.
    static constexpr const char* timeoutVariable = "ZEL_FRONTEND_LOAD_SECONDS";

    // What an event asks of the window.
    struct Outcome {
        // Send a "gui_failed_to_load" report.
        bool report = false;
        // Tell the application that the page failed: true at most once per run.
        bool fail = false;
    };

    // The clock must outlive the watch. The page has timeoutFromEnvironment() after each load start.
    explicit FrontendLoadWatch(const fundamentals::SteadyClock& clock);
    FrontendLoadWatch(const fundamentals::SteadyClock& clock, std::chrono::seconds limit);

    // timeoutVariable's value when it is a whole number of seconds from 1 to an hour, else timeout.
    [[nodiscard]] static std::chrono::seconds timeoutFromEnvironment();
    [[nodiscard]] std::chrono::seconds limit() const noexcept { return m_limit; }

    // The page started loading: true when the fallback timer is to be (re)started, false when the
    // page already signalled.
    bool loadStarted();
    // The page signalled that it finished loading; the timer stops for good.
    void pageSignalled();
    // The fallback timer fired: a report (and the failure, when not given yet) only when a
    // started timer's time has really passed on the clock.
    [[nodiscard]] Outcome timerExpired();
    // The browser's load result.
    [[nodiscard]] Outcome loadFinished(bool success);

    // Time left before a running timer expires; zero when none runs or its time has passed.
    [[nodiscard]] std::chrono::milliseconds remaining() const;
    [[nodiscard]] bool isRunning() const noexcept { return m_running; }
    [[nodiscard]] bool isSignalled() const noexcept { return m_signalled; }

private:
    [[nodiscard]] Outcome failure();

    const fundamentals::SteadyClock& m_clock;
    std::chrono::seconds m_limit;
    fundamentals::SteadyClock::time_point m_started{};
    bool m_running = false;
    bool m_signalled = false;
    bool m_failureGiven = false;
};

} // namespace zel::launcher
