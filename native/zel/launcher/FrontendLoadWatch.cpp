/*
 * Keeps the state of the page-load deadline but owns no timer: the caller starts one when
 * loadStarted returns true and reports its firing to timerExpired. After pageSignalled,
 * loadStarted refuses any further start. A missed deadline and a failed load both end in
 * failure(), whose shared flag lets only the first of them ask for the fallback.
 */
#include "zel/launcher/FrontendLoadWatch.h"

#include "zel/fundamentals/WholeNumberSetting.h"

namespace zel::launcher {

namespace {

constexpr int longestTimeoutSeconds = 3600;

} // namespace

FrontendLoadWatch::FrontendLoadWatch(const fundamentals::SteadyClock& clock)
    : FrontendLoadWatch(clock, timeoutFromEnvironment())
{
}

FrontendLoadWatch::FrontendLoadWatch(const fundamentals::SteadyClock& clock, std::chrono::seconds limit)
    : m_clock(clock)
    , m_limit(limit)
{
}

std::chrono::seconds FrontendLoadWatch::timeoutFromEnvironment()
{
    return std::chrono::seconds(
        fundamentals::wholeNumberSetting(timeoutVariable, 1, longestTimeoutSeconds).value_or(timeout.count()));
}

bool FrontendLoadWatch::loadStarted()
{
    if (m_signalled) {
        return false;
    }
    m_started = m_clock.now();
    m_running = true;
    return true;
}

void FrontendLoadWatch::pageSignalled()
{
    m_signalled = true;
    m_running = false;
}

FrontendLoadWatch::Outcome FrontendLoadWatch::timerExpired()
{
    // A timer that fires early or after the signal changes nothing. With a limit of 15 s, a firing
    // at 14.2 s still has 800 ms left and gives an empty outcome.
    if (!m_running || remaining() > std::chrono::milliseconds::zero()) {
        return {};
    }
    m_running = false;
    return failure();
}

FrontendLoadWatch::Outcome FrontendLoadWatch::loadFinished(bool success)
{
    if (success) {
        return {};
    }
    return failure();
}

std::chrono::milliseconds FrontendLoadWatch::remaining() const
{
    if (!m_running) {
        return std::chrono::milliseconds::zero();
    }
    const auto elapsed = m_clock.now() - m_started;
    if (elapsed >= m_limit) {
        return std::chrono::milliseconds::zero();
    }
    // Rounded up, so that a timer restarted for the rest never fires early.
    return std::chrono::ceil<std::chrono::milliseconds>(m_limit - elapsed);
}

FrontendLoadWatch::Outcome FrontendLoadWatch::failure()
{
    Outcome outcome;
    outcome.report = true;
    // Read before the flag is set: the first failure gives report and fail, later ones only
    // report.
    outcome.fail = !m_failureGiven;
    m_failureGiven = true;
    return outcome;
}

} // namespace zel::launcher
