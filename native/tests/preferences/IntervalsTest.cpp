/*
 * Checks how an interval preset becomes a duration in milliseconds, and how the process-wide
 * remote configuration can replace that duration with a number of minutes. A test that depends on
 * overrides first stores a map with setIntervals and then asks intervalDuration, which goes by the
 * configuration in force at that time. The stored configuration would outlive the test, so the
 * fixture's destructor puts a default one back.
 */
#include "zel/preferences/Intervals.h"

#include "zel/configuration/RemoteConfiguration.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace zel::preferences {
namespace {

using test_support::DefaultLoggerCapture;

void setIntervals(std::map<std::string, std::int32_t> intervals)
{
    configuration::RemoteConfiguration configuration;
    configuration.intervals = std::move(intervals);
    configuration::setRemoteConfiguration(std::move(configuration));
}

class IntervalDuration : public ::testing::Test {
protected:
    ~IntervalDuration() override { configuration::setRemoteConfiguration(configuration::RemoteConfiguration()); }
};

TEST_F(IntervalDuration, presetsHaveTheirBuiltInDurationsWithoutOverrides)
{
    setIntervals({});
    const std::vector<std::pair<Intervals, std::uint64_t>> cases
        = {{Intervals::Fixed, 15000}, {Intervals::Quick, 60000}, {Intervals::Short, 600000},
            {Intervals::Normal, 3600000}, {Intervals::Long, 86400000}, {Intervals::Eternity, 604800000}};
    for (const auto& [preset, milliseconds] : cases) {
        EXPECT_EQ(intervalDuration(preset).count(), milliseconds) << fundamentals::toValueName(preset);
    }
}

TEST_F(IntervalDuration, overridesInMinutesReplaceTheirPresetsButNeverFixed)
{
    // Values are minutes: 5 for quick gives 5 * 60000 = 300000 ms. 71583 is the smallest count
    // whose milliseconds need more than 32 bits, 4294980000 against a maximum of 4294967295.
    setIntervals({{"quick", 5}, {"short", 1}, {"long", 2}, {"eternity", 525600}, {"fixed", 9}, {"normal", 71583}});
    EXPECT_EQ(intervalDuration(Intervals::Quick).count(), 300000U);
    EXPECT_EQ(intervalDuration(Intervals::Short).count(), 60000U);
    EXPECT_EQ(intervalDuration(Intervals::Long).count(), 120000U);
    // Past what 32 bits of milliseconds hold.
    EXPECT_EQ(intervalDuration(Intervals::Normal).count(), 71583ULL * 60000ULL);
    // 525600 minutes is 365 * 24 * 60, the largest override that is accepted.
    EXPECT_EQ(intervalDuration(Intervals::Eternity).count(), 525600ULL * 60000ULL);
    EXPECT_EQ(intervalDuration(Intervals::Fixed).count(), 15000U);
}

TEST_F(IntervalDuration, anOverrideBelowOneMinuteOrAboveAYearKeepsTheBuiltInValueWithAWarning)
{
    setIntervals({{"quick", -5}, {"short", 525601}, {"long", 2147483647}, {"normal", -2147483647 - 1}});
    // Starts after the configuration is stored, so the four texts counted at the end come from the
    // four lookups, one warning each.
    DefaultLoggerCapture capture;
    EXPECT_EQ(intervalDuration(Intervals::Quick).count(), 60000U);
    EXPECT_EQ(intervalDuration(Intervals::Short).count(), 600000U);
    EXPECT_EQ(intervalDuration(Intervals::Long).count(), 86400000U);
    EXPECT_EQ(intervalDuration(Intervals::Normal).count(), 3600000U);
    EXPECT_TRUE(capture.contains(
        "Intervals: The remote value -5 for 'quick' is outside 1 to 525600 minutes; using the built-in 60000 ms.",
        Poco::Message::PRIO_WARNING));
    EXPECT_EQ(capture.texts().size(), 4U);
}

TEST_F(IntervalDuration, aValueOutsideTheEnumerationThrows)
{
    for (const int value : {6, -1}) {
        try {
            (void)intervalDuration(static_cast<Intervals>(value));
            // Reached only when the call returned; without it, a missing exception would let the
            // test pass.
            ADD_FAILURE() << value;
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Unknown configuration provider interval supplied.");
        }
    }
}

} // namespace
} // namespace zel::preferences
