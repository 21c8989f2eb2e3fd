/*
 * Checks the ISO 8601 text of UTC times, for fixed points and for the current time.
 */
#include "zel/fundamentals/clocks/UtcTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace zel::fundamentals {
namespace {

using namespace std::chrono;

TEST(UtcTime, isIsoWithoutFractionsOfASecond)
{
    // The 789 ms are dropped, not rounded up to 57 seconds.
    const auto point = sys_days{2024y / May / 1} + 12h + 34min + 56s + 789ms;
    EXPECT_EQ(utcTimeIso(point), "2024-05-01T12:34:56Z");
    EXPECT_EQ(utcTimeIso(system_clock::time_point{}), "1970-01-01T00:00:00Z");
}

TEST(UtcTime, theCurrentTimeHasTheSameForm)
{
    const std::string before = utcTimeIso(system_clock::now());
    const std::string now = currentUtcTimeIso();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << now;
    // The fields have fixed widths and run from year to second, so comparing texts compares times.
    EXPECT_LE(before, now);
}

} // namespace
} // namespace zel::fundamentals
