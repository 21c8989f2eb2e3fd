/*
 * Feeds header texts to parseRetryAfter and checks both the value returned and the line logged.
 * Whole numbers give seconds, numbers outside 0 to 3600 are moved to the nearer bound with a
 * warning, and other text gives an empty Optional and an error line.
 */
#include "zel/http/internals/RetryAfter.h"

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::http::internals {
namespace {

using fundamentals::Optional;
using std::chrono::seconds;

TEST(RetryAfterTest, wholeSecondsAreReadAndEverythingElseIsLoggedAndRefused)
{
    struct Case {
        std::string text;
        Optional<seconds> expected;
        // The line logged, empty for none.
        std::string line;
    };
    // Leading space and a plus sign pass because std::stoll accepts them, while a trailing space
    // counts as left-over text. 9223372036854775807 still fits a long long and is cut to 3600, but
    // the twenty-digit number does not fit and is refused.
    const std::vector<Case> cases = {
        {"120", seconds(120), ""},
        {" 120", seconds(120), ""},
        {"+5", seconds(5), ""},
        {"0", seconds(0), ""},
        {"3600", seconds(3600), ""},
        {"", {}, "Failed to parse Retry-After value because it's empty."},
        {"120s", {},
            "Failed to parse Retry-After value '120s', because it contains more than just the expected integer."},
        {"120 ", {},
            "Failed to parse Retry-After value '120 ', because it contains more than just the expected integer."},
        {"abc", {}, "Failed to convert Retry-After value 'abc' to integer: invalid stoll argument"},
        {"Wed, 21 Oct 2015 07:28:00 GMT", {},
            "Failed to convert Retry-After value 'Wed, 21 Oct 2015 07:28:00 GMT' to integer: invalid stoll argument"},
        {"99999999999999999999", {},
            "Failed to convert Retry-After value '99999999999999999999' to integer: stoll argument out of range"},
        // Held within the bounds, with a warning.
        {"-30", seconds(0), "The Retry-After value '-30' is outside 0 to 3600 seconds; waiting 0 seconds."},
        {"86400", seconds(3600), "The Retry-After value '86400' is outside 0 to 3600 seconds; waiting 3600 seconds."},
        {"9223372036854775807", seconds(3600), "waiting 3600 seconds."},
    };
    for (const Case& each : cases) {
        // The capture is made anew for each case, so a line from an earlier text cannot satisfy or
        // spoil this one.
        test_support::LogCapture capture(logging::defaultLoggerName());
        EXPECT_EQ(parseRetryAfter(each.text), each.expected) << "'" << each.text << "'";
        if (each.line.empty()) {
            EXPECT_TRUE(capture.texts().empty()) << "'" << each.text << "'";
        } else {
            // A fragment is enough here, which is why the last case gives just the end of its
            // line.
            EXPECT_TRUE(capture.contains(each.line))
                << "'" << each.text << "' logged: " << (capture.texts().empty() ? "" : capture.texts().front());
        }
    }
}

TEST(RetryAfterTest, theConversionErrorsNameTheirReason)
{
    test_support::LogCapture capture(logging::defaultLoggerName());
    (void)parseRetryAfter("abc");
    (void)parseRetryAfter("-99999999999999999999");
    // Each refused text logs exactly one line. The second number is too small for a long long, so
    // it is refused and not raised to 0 as '-30' is.
    ASSERT_EQ(capture.messages().size(), 2U);
    EXPECT_TRUE(capture.contains("'abc' to integer: invalid stoll argument"));
    EXPECT_TRUE(capture.contains("'-99999999999999999999' to integer: stoll argument out of range"));
    EXPECT_EQ(capture.messages()[0].getPriority(), Poco::Message::PRIO_ERROR);
}

} // namespace
} // namespace zel::http::internals
