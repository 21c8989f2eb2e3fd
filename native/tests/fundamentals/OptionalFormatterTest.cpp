/*
 * Checks the format grammar shared by Optional and OptionalReference: a plain form, a v form that
 * prints whether a value is present, and a form with a text between backticks for the empty case
 * followed by a layout for the present case. The first test runs a table of format strings against
 * an empty and a filled Optional, errors included. The others apply the same grammar to whole
 * messages, to strings and to nullable pointers.
 */
#include "zel/fundamentals/optional/Optional.h"

#include "zel/fundamentals/optional/OptionalReference.h"
#include "zel/fundamentals/text/TextFormatters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::fundamentals {
namespace {

// Wrapping the format in fmt::runtime moves its check from compile time to the call, so malformed
// strings can be table rows. Their format_error comes back as text and is compared like any other
// result.
template <typename... Args>
std::string textOrError(std::string_view format, const Args&... arguments)
{
    try {
        return fmt::format(fmt::runtime(format), arguments...);
    } catch (const fmt::format_error& error) {
        return std::string("error: ") + error.what();
    }
}

TEST(OptionalText, theGrammarForEmptyAndPresentValues)
{
    struct Case {
        std::string format;
        std::string empty;
        std::string five;
    };
    // In "{:`-`<{:>3}>}" an empty value prints the "-" between the backticks. For 5, the rest is
    // used: the inner {:>3} pads it to "  5" and the angle brackets around it are literal, giving
    // "<  5>". Two adjacent backticks make the empty case print nothing.
    const std::vector<Case> cases = {
        {"{}", "<NULL>", "5"},
        {"{:}", "<NULL>", "5"},
        {"{:v}", "false", "true"},
        {"{:`none`}", "none", "5"},
        {"{:``}", "", "5"},
        {"{:`n/a`{:03}}", "n/a", "005"},
        {"{:``{:x}}", "", "5"},
        {"{:`-`<{:>3}>}", "-", "<  5>"},
        {"[{:`.`: {}}]", "[.]", "[: 5]"},
        {"{:`.`: {}} and {}", ". and 7", ": 5 and 7"},
        // Without braces the rest stays a prefix and the value takes its default form.
        {"{:`-`#}|", "-|", "#5|"},
        {"{:`unclosed}", "error: No closing delimiter when formatting Optional<T>",
            "error: No closing delimiter when formatting Optional<T>"},
        {"{:`unclosed", "error: No closing delimiter when formatting Optional<T>",
            "error: No closing delimiter when formatting Optional<T>"},
        {"{:x}", "error: Unknown format specifier.", "error: Unknown format specifier."},
        {"{:vv}", "error: unknown format specifier", "error: unknown format specifier"},
        {"{:`-`{:q}}", "error: invalid type specifier", "error: invalid type specifier"},
    };
    for (const Case& each : cases) {
        // The 7 is there for the row with a second placeholder, where it proves that parsing
        // resumes right after the Optional's closing brace. fmt ignores the surplus argument in
        // the other rows.
        EXPECT_EQ(textOrError(each.format, Optional<int>(), 7), each.empty) << each.format;
        EXPECT_EQ(textOrError(each.format, Optional<int>(5), 7), each.five) << each.format;
    }
}

TEST(OptionalText, theSystemsOwnMessageShapes)
{
    // The colon and space belong to the layout of the present value, so they vanish together with
    // it and the empty case ends the sentence with a full stop.
    const Optional<std::string> version("27.1.4");
    EXPECT_EQ(fmt::format("Failed to get driver version for '{}'{:`.`: {}}", "GPU", version),
        "Failed to get driver version for 'GPU': 27.1.4");
    EXPECT_EQ(fmt::format("Failed to get driver version for '{}'{:`.`: {}}", "GPU", Optional<std::string>()),
        "Failed to get driver version for 'GPU'.");
    EXPECT_EQ(
        fmt::format("Unexpected strategy '{:`not-set`}'.", Optional<std::string>()), "Unexpected strategy 'not-set'.");
    // An inner string spec reaches the value's own formatter.
    EXPECT_EQ(fmt::format("{:``{:>6}}|{:``{:.2}}", Optional<std::string>("ab"), Optional<QString>("\u00e9t\u00e9")),
        "    ab|\u00e9t");
}

TEST(OptionalText, aNullablePointerToATextUsesTheSameGrammar)
{
    const std::string name = "launcher";
    const OptionalReference<std::string> present(&name);
    const OptionalReference<std::string> absent(nullptr);
    EXPECT_EQ(fmt::format("{} {}", present, absent), "launcher <NULL>");
    EXPECT_EQ(fmt::format("{:v} {:v}", present, absent), "true false");
    // "launcher" has eight letters, so a width of nine adds one space inside the brackets. The
    // brackets are part of the present layout, so the null pointer prints a bare "?".
    EXPECT_EQ(fmt::format("{:`?`[{:>9}]} {:`?`[{}]}", present, absent), "[ launcher] ?");
    EXPECT_THROW((void)absent.value(), BadOptionalAccess);
}

} // namespace
} // namespace zel::fundamentals
