/*
 * Fixes the exact text that log lines built in a buffer of limited size must have. One test turns
 * epoch milliseconds and an offset in seconds into a date and time; the other appends numbers and
 * text up to the buffer's capacity and beyond. The tests share no state, as each builds its own
 * FixedText.
 */
#include "zel/logging/SignalSafeLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::logging {
namespace {

TEST(SignalSafeLinesTest, theTimeIsTheLogsFormOfTheShiftedCivilTime)
{
    struct Case {
        std::int64_t epochMilliseconds;
        std::int64_t offsetSeconds;
        std::string text;
    };
    const std::vector<Case> cases{
        {0, 0, "1970-01-01 00:00:00.000"},
        {951'782'399'999, 0, "2000-02-28 23:59:59.999"},
        // A leap day in a year divisible by 400, none in one divisible by 100 only.
        {951'782'400'000, 0, "2000-02-29 00:00:00.000"},
        {4'107'542'399'999, 0, "2100-02-28 23:59:59.999"},
        {4'107'542'400'000, 0, "2100-03-01 00:00:00.000"},
        // Offsets carry the day, the month and the year over.
        {1'709'251'199'000, 3600, "2024-03-01 00:59:59.000"},
        {1'704'067'200'123, -18000, "2023-12-31 19:00:00.123"},
    };
    for (const Case& each : cases) {
        FixedText text;
        internals::appendLineTime(text, each.epochMilliseconds, each.offsetSeconds);
        EXPECT_EQ(text.text(), each.text) << each.epochMilliseconds << " " << each.offsetSeconds;
    }
}

TEST(SignalSafeLinesTest, aFixedTextCutsWhatDoesNotFitAndKeepsItsLineEnd)
{
    FixedText number;
    // The large value is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would show.
    number << "signal " << -42 << " " << std::int64_t{9'007'199'254'740'993};
    number.appendPadded(7, 3);
    EXPECT_EQ(number.text(), "signal -42 9007199254740993007");

    FixedText full;
    // One place is left: 'y' takes it and 'z' is dropped. endLine then overwrites 'y', so a full
    // line still ends in a newline.
    full << std::string(FixedText::capacity - 1, 'x') << "yz";
    ASSERT_EQ(full.text().size(), FixedText::capacity);
    EXPECT_EQ(full.text().back(), 'y');
    EXPECT_EQ(full.endLine().text().size(), FixedText::capacity);
    EXPECT_EQ(full.text().back(), '\n');

    FixedText room;
    EXPECT_EQ((room << "line").endLine().text(), "line\n");
}

} // namespace
} // namespace zel::logging
