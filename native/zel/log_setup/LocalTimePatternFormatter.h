#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <Poco/PatternFormatter.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zel::service_library {

// Formats a line as Poco's pattern formatter does with local times, with the offset the C library
// gives for the line's own time. Poco has the C library read the time zone again for every line:
// a file status each time, under a lock all threads share. Here that is done at most once a
// second, so that a changed time zone still shows within a second. Any thread.
class LocalTimePatternFormatter : public Poco::PatternFormatter {
public:
    explicit LocalTimePatternFormatter(
        const std::string& pattern, const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

    void format(const Poco::Message& message, std::string& text) override;

protected:
    ~LocalTimePatternFormatter() override = default;

private:
    void refreshTimeZoneNowAndThen();

    const fundamentals::SteadyClock& m_clock;
    std::mutex m_refreshMutex; // serialises the refreshes
    // Steady clock, nanoseconds since its epoch; 0 before the first refresh.
    std::atomic<std::int64_t> m_lastRefresh{0};
};

} // namespace zel::service_library
