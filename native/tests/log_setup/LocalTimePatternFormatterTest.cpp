/*
 * Formats messages with fixed times under chosen time zones and compares the local time at the
 * start of each line. One test holds the formatter against fixed texts and, where the season
 * allows, against Poco's own formatter with the same pattern. The other steps a fake clock to show
 * how long a change of zone stays unseen. Both depend on the process-wide TZ variable, so a guard
 * object declared first in the test changes it and restores it at the end.
 */
#include "zel/log_setup/LocalTimePatternFormatter.h"

#include "tests/support/common/FakeSteadyClock.h"

#include <Poco/AutoPtr.h>
#include <Poco/DateTime.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zel::service_library {
namespace {

constexpr char linePattern[] = "%Y-%m-%d %H:%M:%S.%i [%p][%T (%I)] %t";

// Sets the process's time zone for one test and puts the one it had back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        // The value is copied into a string, because the pointer from getenv may no longer hold
        // once setenv changes the variable.
        if (const char* current = std::getenv("TZ")) {
            m_previous = current;
        }
        set(zone);
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;
    ~TimeZone()
    {
        if (m_previous.has_value()) {
            ::setenv("TZ", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    static void set(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    // Empty when TZ was not set at all. The destructor then removes the variable, since an empty
    // TZ would not mean the same as a missing one.
    std::optional<std::string> m_previous;
};

Poco::Message messageAt(int year, int month, int day, int hour, int minute)
{
    Poco::Message message("zel-updater", "Moving 'a' to 'b'.", Poco::Message::PRIO_INFORMATION);
    // The fields are taken as UTC. Seconds and milliseconds are fixed at 7 and 250, which is why
    // the expected times end in ":07.250".
    message.setTime(Poco::DateTime(year, month, day, hour, minute, 7, 250).timestamp());
    return message;
}

std::string formatted(Poco::Formatter& formatter, const Poco::Message& message)
{
    std::string text;
    formatter.format(message, text);
    return text;
}

// Central European time without the zone files: CET, and CEST from March to October.
constexpr char centralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(LocalTimePatternFormatter, writesWhatPocosLocalTimesWriteInWinterAndSummer)
{
    const TimeZone zone(centralEurope);
    Poco::AutoPtr<LocalTimePatternFormatter> fast(new LocalTimePatternFormatter(linePattern));
    Poco::AutoPtr<Poco::PatternFormatter> poco(new Poco::PatternFormatter(linePattern));
    poco->setProperty(Poco::PatternFormatter::PROP_TIMES, "local");

    struct Case {
        const char* name;
        Poco::Message message;
        const char* localTime;
    };
    // Winter adds one hour, so 23:30 on the 15th becomes 00:30 on the 16th and the date must roll
    // over too. Summer adds two, so 12:00 becomes 14:00.
    const Case cases[] = {
        {"winter", messageAt(2026, 1, 15, 23, 30), "2026-01-16 00:30:07.250"},
        {"summer", messageAt(2026, 7, 15, 12, 0), "2026-07-15 14:00:07.250"},
    };
    for (const Case& line : cases) {
        SCOPED_TRACE(line.name);
        const std::string text = formatted(*fast, line.message);
        // Searching backwards from position 0 can match at the start alone, so the result is 0 for
        // a line that begins with the time and npos otherwise.
        EXPECT_EQ(text.rfind(line.localTime, 0), 0U) << text;
        // Poco takes the daylight saving of the moment it formats: the same only in the same season.
        const bool sameSeason = [&] {
            const std::time_t now = std::time(nullptr);
            const std::time_t then = line.message.getTime().epochTime();
            std::tm nowLocal{};
            std::tm thenLocal{};
            return ::localtime_r(&now, &nowLocal) != nullptr && ::localtime_r(&then, &thenLocal) != nullptr
                && nowLocal.tm_isdst == thenLocal.tm_isdst;
        }();
        if (sameSeason) {
            EXPECT_EQ(text, formatted(*poco, line.message));
        }
    }
}

TEST(LocalTimePatternFormatter, aChangedTimeZoneShowsOnceASecondHasPassed)
{
    const TimeZone zone("UTC0");
    // The formatter reads this clock, so the test can step to either side of the one-second limit
    // without sleeping.
    test_support::FakeSteadyClock clock;
    Poco::AutoPtr<LocalTimePatternFormatter> formatter(new LocalTimePatternFormatter(linePattern, clock));
    const Poco::Message message = messageAt(2026, 12, 15, 10, 0);
    EXPECT_EQ(formatted(*formatter, message).rfind("2026-12-15 10:00:07.250", 0), 0U);

    // Changed without a word to the C library, as an administrator changes the system's zone.
    ::setenv("TZ", "JST-9", 1);
    // TZ already says JST-9 here, yet at 999 ms the line must still show 10:00.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(formatted(*formatter, message).rfind("2026-12-15 10:00:07.250", 0), 0U);
    // This millisecond completes the second. A POSIX offset counts westward, so JST-9 lies nine
    // hours east of UTC and 10:00 becomes 19:00.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(formatted(*formatter, message).rfind("2026-12-15 19:00:07.250", 0), 0U);
}

} // namespace
} // namespace zel::service_library
