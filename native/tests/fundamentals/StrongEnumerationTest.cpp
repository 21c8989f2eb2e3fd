/*
 * Covers how an enumeration opts into fmt formatting and what each format letter then writes. The
 * flags and text functions are template specialisations, and the flags decide which letters are
 * accepted and whether a name, a description or the number is written. The specialisations have to
 * stand before the first formatting of their type, since C++ does not allow one after the template
 * was already instantiated for it. The tests below pass their format texts either as literals,
 * checked while compiling, or at run time through the two helpers.
 */
#include "zel/fundamentals/StrongEnumeration.h"

#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/AbortReason.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::fundamentals {
namespace test_enumerations {

// Names only, like most enumerations of the launcher.
enum class Colour : std::uint8_t { Red = 1, Green = 2 };
// Names and descriptions, like the updater's exit codes; a signed 8-bit type on purpose.
enum class Outcome : std::int8_t { Good = 0, Broken = -3 };
// Neither: written as its number.
enum class Plain : std::int32_t { First = 7 };

} // namespace test_enumerations

using test_enumerations::Colour;
using test_enumerations::Outcome;
using test_enumerations::Plain;

// With names but no descriptions, "{:d}" falls back to the name and "{:f}" writes the number with
// the name, such as "2 (Green)".
template <>
inline constexpr bool hasValueNames<Colour> = true;
template <>
std::string toValueName<Colour>(Colour value)
{
    switch (value) {
    case Colour::Red:
        return "Red";
    case Colour::Green:
        return "Green";
    }
    // An enumeration variable can hold any number of its underlying type, so the switch may match
    // nothing. Throwing here keeps the function from running off its end without a return value.
    throwUnrecognisedConversion("Colour", toUnderlying(value));
}

template <>
inline constexpr bool hasValueNames<Outcome> = true;
// Switches "{:d}" and the bracketed part of "{:f}" from the name to the description; "{}" and
// "{:n}" keep writing the name.
template <>
inline constexpr bool hasDescriptions<Outcome> = true;
template <>
std::string toValueName<Outcome>(Outcome value)
{
    switch (value) {
    case Outcome::Good:
        return "Good";
    case Outcome::Broken:
        return "Broken";
    }
    throwUnrecognisedConversion("Outcome", toUnderlying(value));
}
template <>
std::string toDescription<Outcome>(Outcome value)
{
    switch (value) {
    case Outcome::Good:
        return "All went well.";
    case Outcome::Broken:
        return "Something broke.";
    }
    throwUnrecognisedConversion("Outcome", toUnderlying(value));
}

// Opts in without any text, so "{}" and "{:r}" both write the number, and the letters that need a
// text are rejected.
template <>
inline constexpr bool isStrongEnumeration<Plain> = true;

namespace {

// Runtime format texts, so that the failing specs reach fmt's run-time checks.
template <typename Value>
std::string format(std::string_view spec, Value value)
{
    // fmt::runtime moves the check of the format text to run time; a wrong literal could otherwise
    // stop the build.
    return fmt::format(fmt::runtime(spec), value);
}

template <typename Value>
std::string formatError(std::string_view spec, Value value)
{
    try {
        (void)fmt::format(fmt::runtime(spec), value);
    } catch (const fmt::format_error& error) {
        return error.what();
    }
    // Returned when formatting worked, so that the caller's comparison fails with a readable text.
    return "<no error>";
}

TEST(StrongEnumerationText, eachLetterWritesItsModeForEveryKindOfEnumeration)
{
    struct Case {
        std::string spec;
        std::string colour;
        std::string outcome;
        std::string plain;
    };
    const std::string rejected = "unknown format specifier";
    // A column holds either the written text or the error message. An unknown letter such as x
    // gets a message of the enumeration formatter's own, while a known letter that the type cannot
    // serve, or a second letter, gets the general one.
    const std::vector<Case> cases = {
        {"{}", "Green", "Broken", "7"},
        {"{:}", "Green", "Broken", "7"},
        {"{:n}", "Green", "Broken", rejected},
        {"{:r}", "2", "-3", "7"},
        {"{:d}", "Green", "Something broke.", rejected},
        {"{:f}", "2 (Green)", "-3 (Something broke.)", rejected},
        {"{:x}", "Unknown enum format specifier", "Unknown enum format specifier", "Unknown enum format specifier"},
        {"{:nn}", rejected, rejected, rejected},
    };
    const auto textOrError = [](const std::string& spec, auto value) {
        try {
            return format(spec, value);
        } catch (const fmt::format_error& error) {
            // Both return statements of the lambda must have the same type, hence the explicit
            // std::string around the message.
            return std::string(error.what());
        }
    };
    for (const Case& each : cases) {
        EXPECT_EQ(textOrError(each.spec, Colour::Green), each.colour) << each.spec;
        EXPECT_EQ(textOrError(each.spec, Outcome::Broken), each.outcome) << each.spec;
        EXPECT_EQ(textOrError(each.spec, Plain::First), each.plain) << each.spec;
    }
}

TEST(StrongEnumerationText, theModeIsKeptPerFieldAndLaysOutNothingElse)
{
    // Four fields with the same value show that a letter applies to its own field only: the "r" of
    // the second does not carry over to the third.
    EXPECT_EQ(fmt::format("{} {:r} {:f} {:d}", Outcome::Good, Outcome::Good, Outcome::Good, Outcome::Good),
        "Good 0 0 (All went well.) All went well.");
    EXPECT_EQ(fmt::format("[{}]", Colour::Red), "[Red]");
    // Inside an Optional the letters follow the inner braces.
    EXPECT_EQ(fmt::format("{:`-`{:f}} {:`-`{:r}}", Optional<Colour>(Colour::Red), Optional<Colour>()), "1 (Red) -");
}

TEST(StrongEnumerationText, aValueOutsideTheEnumerationIsALogicErrorInEveryNamedMode)
{
    // The enumeration has a fixed underlying type, so the cast is well defined for any value that
    // fits std::int8_t. The message must show it as -15, although 8-bit integers are easily
    // written as characters.
    const auto outside = static_cast<Outcome>(-15);
    for (const std::string spec : {"{}", "{:n}", "{:d}", "{:f}"}) {
        try {
            (void)format(spec, outside);
            FAIL() << spec;
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(),
                "Unrecognised conversion of the strong enumeration type Outcome(-15) to its weak type mapping.")
                << spec;
        }
    }
    // The raw mode needs no name and so still works for a value that has none.
    EXPECT_EQ(format("{:r}", outside), "-15");
}

TEST(StrongEnumerationText, anEnumerationThatTakesNoLettersRejectsEveryLetter)
{
    // AbortReason can be formatted, but only with "{}": even "{:n}" is refused, and "{:x}" gets
    // the general message, unlike for the enumerations above.
    EXPECT_EQ(format("{}", AbortReason::AuthLost), "AuthLost");
    for (const std::string spec : {"{:n}", "{:r}", "{:f}", "{:x}"}) {
        EXPECT_EQ(formatError(spec, AbortReason::AuthLost), "unknown format specifier") << spec;
    }
}

TEST(StrongEnumerationText, theFlagsFollowWhatTheEnumerationProvides)
{
    // These checks run at compile time, so a broken flag stops the build and does not show up as a
    // failed test.
    static_assert(StrongEnumeration<Colour> && StrongEnumeration<Outcome> && StrongEnumeration<Plain>);
    static_assert(StrongEnumeration<AbortReason>);
    // Has no specialisation at all, so it must be neither a strong enumeration nor formattable by
    // fmt.
    enum class NotOptedIn { Value };
    static_assert(!StrongEnumeration<NotOptedIn>);
    static_assert(!fmt::is_formattable<NotOptedIn>::value);
}

} // namespace
} // namespace zel::fundamentals
