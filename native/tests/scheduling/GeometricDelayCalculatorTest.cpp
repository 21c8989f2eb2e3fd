/*
 * Checks a delay computed as base times factor to the power of the attempt, with attempts counted
 * from zero. Calls to calculate are compared with fixed results, covering growth, both limits,
 * overflow and unusable parameters. Raw values, before the limits apply, come from computeDelay.
 */
#include "zel/scheduling/GeometricDelayCalculator.h"

#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zel::scheduling {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(GeometricDelayCalculatorTest, theHttpRetryDelaysGrowFourfoldUpToTheMaximum)
{
    // The lowest 64-bit value as minimum can never raise a delay, so only the maximum shapes this
    // series.
    const GeometricDelayCalculator calculator(
        250ms, 4.0, milliseconds(std::numeric_limits<std::int64_t>::min()), 30000ms);
    const std::vector<std::int64_t> expected = {250, 1000, 4000, 16000, 30000, 30000};
    for (std::uint64_t attempt = 0; attempt < expected.size(); ++attempt) {
        EXPECT_EQ(calculator.calculate(attempt).count(), expected[attempt]) << "attempt " << attempt;
    }
    // Attempt 5 gives 250 * 4^5 = 256000 before the limits, where calculate returned 30000.
    EXPECT_EQ(calculator.computeDelay(5), 256000ms);
}

TEST(GeometricDelayCalculatorTest, theDelayIsClampedBetweenMinimumAndMaximum)
{
    struct Case {
        milliseconds base;
        double factor;
        milliseconds minimum;
        milliseconds maximum;
        std::uint64_t attempt;
        milliseconds expected;
    };
    // The first two rows share 250 * 2^3 = 2000 and differ only in whether the maximum lies below
    // it.
    const std::vector<Case> cases = {
        {250ms, 2.0, 0ms, 1500ms, 3, 1500ms},
        {250ms, 2.0, 0ms, 3000ms, 3, 2000ms},
        // 1.25 ms truncates to 1, below the minimum.
        {10ms, 0.5, 5ms, 100ms, 3, 5ms},
        {10ms, 1.5, 0ms, 100ms, 1, 15ms},
    };
    for (const Case& each : cases) {
        const GeometricDelayCalculator calculator(each.base, each.factor, each.minimum, each.maximum);
        EXPECT_EQ(calculator.calculate(each.attempt), each.expected)
            << each.base.count() << " * " << each.factor << "^" << each.attempt;
    }
}

TEST(GeometricDelayCalculatorTest, aDelayPastTheSixtyFourBitRangeGivesTheMaximum)
{
    // 250 * 4^200 fits no 64-bit integer, and C++ leaves converting such a double undefined, so
    // the maximum has to win before any conversion.
    const GeometricDelayCalculator calculator(250ms, 4.0, 0ms, 30000ms);
    EXPECT_EQ(calculator.calculate(200), 30000ms);
}

TEST(GeometricDelayCalculatorTest, theFirstFailingCheckNamesTheUnusableParameter)
{
    struct Case {
        milliseconds base;
        fundamentals::Optional<double> factor;
        milliseconds minimum;
        milliseconds maximum;
        std::string expected;
    };
    // The order of the checks matters: the first row also has a zero base and no factor, yet only
    // the limits are reported.
    const std::vector<Case> cases = {
        {0ms, {}, 5ms, 1ms, "Min delay (5) cannot be greater than max (1)!"},
        {0ms, {}, 0ms, 1ms, "Base delay must be non-zero when calculating a geometric delay!"},
        {250ms, {}, 0ms, 1ms, "Factor must be set when calculating a geometric delay!"},
        {250ms, 0.0, 0ms, 1ms, "Factor must be non-zero when calculating a geometric delay!"},
    };
    for (const Case& each : cases) {
        // Construction stays outside the try because bad parameters are reported by calculate, not
        // by the constructor.
        const GeometricDelayCalculator calculator(each.base, each.factor, each.minimum, each.maximum);
        try {
            (void)calculator.calculate(0);
            ADD_FAILURE() << "no error for: " << each.expected;
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), each.expected);
        }
    }
}

} // namespace
} // namespace zel::scheduling
