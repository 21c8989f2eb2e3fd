#include "zel/log_setup/LocalTimePatternFormatter.h"

#include "zel/logging/SignalSafeLines.h"

#include <Poco/Message.h>
#include <Poco/Timestamp.h>

#include <chrono>
#include <ctime>

namespace zel::service_library {
namespace {

constexpr std::chrono::seconds refreshInterval{1};

} // namespace

LocalTimePatternFormatter::LocalTimePatternFormatter(const std::string& pattern, const fundamentals::SteadyClock& clock)
    : Poco::PatternFormatter(pattern)
    , m_clock(clock)
{
    // The base formats the time it is given; this class hands it the local time.
    setProperty(PROP_TIMES, "UTC");
}

void LocalTimePatternFormatter::format(const Poco::Message& message, std::string& text)
{
    refreshTimeZoneNowAndThen();
    const Poco::Timestamp time = message.getTime();
    const std::time_t seconds = time.epochTime();
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        Poco::PatternFormatter::format(message, text);
        return;
    }
    // A line written without the logger shows the time as this one does.
    logging::setLocalTimeOffsetOfSignalSafeLines(local.tm_gmtoff);
    Poco::Message shifted(message);
    shifted.setTime(time + static_cast<Poco::Timestamp::TimeDiff>(local.tm_gmtoff) * Poco::Timestamp::resolution());
    Poco::PatternFormatter::format(shifted, text);
}

void LocalTimePatternFormatter::refreshTimeZoneNowAndThen()
{
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock.now().time_since_epoch()).count();
    const std::int64_t last = m_lastRefresh.load(std::memory_order_relaxed);
    if (last != 0 && now - last < std::chrono::nanoseconds(refreshInterval).count()) {
        return;
    }
    const std::lock_guard lock(m_refreshMutex);
    if (m_lastRefresh.load(std::memory_order_relaxed) != last) {
        return; // another thread refreshed meanwhile
    }
    ::tzset();
    m_lastRefresh.store(now, std::memory_order_relaxed);
}

} // namespace zel::service_library
