/*
 * Pins the behaviour of the free string functions: case-blind comparison, random letters,
 * splitting, trimming, conversion between UTF-8, UTF-16 and QString, clock text, abbreviation and
 * escaping. Many tests walk a local table of inputs and expected results, so a new edge case is
 * usually one more row. Refusals are checked by exception type and by the exact message, so
 * rewording a message in the library breaks tests here. The tests share no state and can run in
 * any order.
 */
#include "zel/fundamentals/text/StringUtilities.h"

#include "zel/fundamentals/text/StringError.h"

#include <QtCore/QString>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zel::fundamentals {
namespace {

using namespace std::string_literals;

// Runs the conversion inside its own try block, which is why callers pass a lambda and not a
// result. The message must be the fixed prefix followed by expectedMessage. FAIL() returns from
// this function when nothing was thrown, and an exception of another type passes through to
// GoogleTest, which fails the test.
void expectStringError(const std::function<void()>& conversion, const std::string& expectedMessage)
{
    try {
        conversion();
        FAIL() << "expected StringError: " << expectedMessage;
    } catch (const StringError& error) {
        EXPECT_EQ(error.message(), "Failed performing an operation upon the string: " + expectedMessage);
    }
}

TEST(CaseInsensitiveComparison, equalsIgnoresCaseOfAsciiAndNonAsciiLetters)
{
    EXPECT_TRUE(equalsIgnoreCase("Content-Type"s, "content-TYPE"s));
    // Ä and ä are two bytes each in UTF-8 (C3 84 and C3 A4), so folding only the ASCII letters
    // would find these texts unequal.
    EXPECT_TRUE(equalsIgnoreCase(std::string_view{"ÄRGER"}, std::string_view{"ärger"}));
    EXPECT_TRUE(equalsIgnoreCase(""s, ""s));
    EXPECT_FALSE(equalsIgnoreCase("Content-Type"s, "Content-Typo"s));
    // Byte lengths differ, so the texts are unequal without looking at the letters.
    EXPECT_FALSE(equalsIgnoreCase("abc"s, "abcd"s));
    // Only case is ignored, not the accent; besides, Ä takes two bytes and a takes one.
    EXPECT_FALSE(equalsIgnoreCase("Ä"s, "a"s));
}

TEST(CaseInsensitiveComparison, lessOrdersByTheLowerCasedText)
{
    EXPECT_TRUE(lessIgnoreCase("Accept", "content-type"));
    EXPECT_TRUE(lessIgnoreCase("accept", "Content-Type"));
    // Texts that differ only in case are equivalent: neither is less than the other. Sorted
    // containers need this strict ordering from a comparator.
    EXPECT_FALSE(lessIgnoreCase("ACCEPT", "accept"));
    EXPECT_FALSE(lessIgnoreCase("accept", "ACCEPT"));
    EXPECT_FALSE(lessIgnoreCase("b", "A"));
    // Every pair orders as its lower-cased texts do, plain ASCII or not.
    const std::vector<std::string> texts{"", "ETag", "etag", "If-None-Match", "if-none-match", "Accept-Encoding",
        "accept", "Z", "_", "a_b", "A[B", "ÄRGER", "ärger", "Zebra", "x-Trace-ID", "X-TRACE-IB"};
    // Both loops run over the whole list, so each pair is tried in both orders and each text
    // against itself. The "_" and "[" entries matter because these characters lie between 'Z' and
    // 'a' in ASCII: "_" sorts before "z" but after "Z", so a comparison that folded to upper case
    // would fail here.
    for (const auto& left : texts) {
        for (const auto& right : texts) {
            EXPECT_EQ(lessIgnoreCase(left, right), toLower(left) < toLower(right)) << left << " < " << right;
        }
    }
}

TEST(CaseInsensitiveComparison, prefixAndSuffixTests)
{
    struct Case {
        std::string text;
        std::string part;
        bool startsWith;
        bool endsWith;
    };
    // An empty part is both prefix and suffix of a text, even of an empty one. A part longer than
    // the text is neither, and the length has to be checked before the characters are compared.
    const std::vector<Case> cases{
        {"Game.EXE", "game", true, false},
        {"Game.EXE", ".exe", false, true},
        {"Game.EXE", "Game.exe", true, true},
        {"exe", ".exe", false, false}, // shorter than the part
        {"anything", "", true, true},
        {"", "", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startsWithIgnoreCase(c.text, c.part), c.startsWith) << c.text << " / " << c.part;
        EXPECT_EQ(endsWithIgnoreCase(c.text, c.part), c.endsWith) << c.text << " / " << c.part;
    }
}

TEST(CaseInsensitiveComparison, toLowerKeepsNonLetters)
{
    // Ä is lowered along with the ASCII letters, while digits, spaces and punctuation pass through
    // unchanged.
    EXPECT_EQ(toLower("Äpfel AND 42 Birnen!"), "äpfel and 42 birnen!");
}

TEST(RandomUppercaseLetters, givesTheRequestedNumberOfCapitalLetters)
{
    // 255 is the largest count the parameter type can hold, so both ends of the valid range are
    // covered; zero has a test of its own.
    for (const std::uint8_t count : {std::uint8_t{1}, std::uint8_t{8}, std::uint8_t{255}}) {
        const std::string letters = randomUppercaseLetters(count);
        ASSERT_EQ(letters.size(), count);
        for (const char letter : letters) {
            EXPECT_TRUE(letter >= 'A' && letter <= 'Z') << letters;
        }
    }
}

TEST(RandomUppercaseLetters, eachCallDrawsAnew)
{
    std::set<std::string> seen;
    for (int call = 0; call < 20; ++call) {
        seen.insert(randomUppercaseLetters(16));
    }
    // There are 26^16, about 4 * 10^22, texts of this length, so a repeat within 20 draws is
    // practically impossible. A smaller set means that calls repeat each other's letters.
    EXPECT_EQ(seen.size(), 20U);
}

TEST(RandomUppercaseLetters, refusesAZeroCount)
{
    try {
        (void)randomUppercaseLetters(0);
        FAIL() << "expected TracedError";
    } catch (const error_handling::TracedError& error) {
        // This is a TracedError whose message has no "Failed performing an operation" prefix, so
        // expectStringError does not fit here.
        EXPECT_EQ(error.message(), "Cannot generate zero random characters.");
    }
}

TEST(Split, dropsEmptyPieces)
{
    struct Case {
        std::string text;
        std::string delimiters;
        std::vector<std::string> pieces;
    };
    // Each character of the delimiters separates on its own: "a,b;c" at ",;" gives three pieces.
    // Without delimiters the whole text is one piece, but an empty text gives no piece at all, not
    // one empty piece.
    const std::vector<Case> cases{
        {".one..two.", ".", {"one", "two"}},
        {"1.2.3.4", ".", {"1", "2", "3", "4"}},
        {"a,b;c", ",;", {"a", "b", "c"}},
        {"no delimiter", ".", {"no delimiter"}},
        {"whole text", "", {"whole text"}},
        {"", ".", {}},
        {"", "", {}},
        {"...", ".", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.text, c.delimiters), c.pieces) << "'" << c.text << "' at '" << c.delimiters << "'";
    }
}

TEST(Trim, removesOnlySurroundingCLocaleWhiteSpace)
{
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // The first row surrounds the text with all six white space characters of the C locale. In the
    // no-break space row the bytes C2 A0 form one character; removing only A0 would leave broken
    // UTF-8 behind.
    const std::vector<Case> cases{
        {" \t\n\v\f\rkey = value \t\n\v\f\r", "key = value"},
        {"inner  space", "inner  space"},
        {" \t \r\n", ""},
        {"", ""},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}, // a no-break space is not white space here
        {"x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim(c.text), c.trimmed);
    }
}

TEST(WideStrings, roundTripEveryEncodingLength)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // The s suffix on the last row is needed: without it the strings would be built from a pointer
    // and end at the NUL. U+1F3AE becomes the two units D83C DFAE, which the surrogate tests below
    // use singly.
    const std::vector<Case> cases{
        {"", u""}, {"plain", u"plain"}, {"Zoë", u"Zoë"}, // two bytes
        {"\xE2\x82\xAC 5", u"\u20AC 5"}, // three bytes
        {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"}, // four bytes: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"}, // the highest code point
        {"a\0b"s, u"a\0b"s}, // embedded NUL is kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWideString(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(toUtf8String(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(WideStrings, invalidUtf8IsRefused)
{
    // The overlong rows all decode to 2F, the code of '/', but use more bytes than needed;
    // accepting them would give one character several spellings. ED A0 80 would decode to U+D800
    // and F4 90 80 80 to U+110000, one past the last code point. In the last row 28 is outside the
    // continuation range 80..BF.
    const std::vector<std::string> invalid{
        "\xFF", // never a UTF-8 byte
        "ok\x80", // a continuation byte without a lead
        "\xC3", // truncated two-byte sequence
        "\xE2\x82", // truncated three-byte sequence
        "\xF0\x9F\x8E", // truncated four-byte sequence
        "\xC0\xAF", // overlong '/'
        "\xE0\x80\xAF", // overlong '/'
        "\xF0\x80\x80\xAF", // overlong '/'
        "\xED\xA0\x80", // an encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xE2\x28\xA1", // a broken continuation
    };
    for (const std::string& text : invalid) {
        // A failure inside expectStringError is reported at the helper's lines, so the trace is
        // what names the row. PrintToString escapes bytes that could not be shown as text.
        SCOPED_TRACE(testing::PrintToString(text));
        expectStringError([&] { (void)toWideString(text); },
            "Failed to convert the multi-byte string into a wide string, error " + std::to_string(EILSEQ) + ".");
    }
}

TEST(WideStrings, unpairedSurrogatesAreRefused)
{
    const std::vector<std::u16string> invalid{
        std::u16string(1, char16_t{0xD83C}), // a lone high surrogate at the end
        u"x"s + char16_t{0xDFAE} + u"y", // a lone low surrogate
        std::u16string{char16_t{0xD83C}, char16_t{0xD83C}}, // two high surrogates
        std::u16string{char16_t{0xDFAE}, char16_t{0xD83C}}, // a pair in the wrong order
    };
    for (const std::u16string& text : invalid) {
        expectStringError([&] { (void)toUtf8String(text); },
            "Failed to convert the wide string into a multi-byte string, error " + std::to_string(EILSEQ) + ".");
    }
}

TEST(WideStrings, theCStringFormStopsAtTheTerminator)
{
    // The array converts to a pointer, so its length is lost and reading ends at the first NUL. A
    // std::u16string with an embedded NUL is converted whole, as the round trip test shows.
    const char16_t text[] = u"Zoë\0hidden";
    EXPECT_EQ(toUtf8String(text), "Zoë");
    EXPECT_EQ(toUtf8String(static_cast<const char16_t*>(u"")), "");
}

TEST(ToQString, readsBothFormsAsUtf8)
{
    const std::string text = "Zoë\xF0\x9F\x8E\xAE tail";
    EXPECT_EQ(toQString(text), QString::fromUtf8("Zoë\xF0\x9F\x8E\xAE tail"));
    // "Zoë" is four bytes long, and the byte after the view is F0, not a NUL. A conversion that
    // ignored the view's length would run on into the rest of the text.
    EXPECT_EQ(
        toQString(std::string_view{text}.substr(0, 4)), QString::fromUtf8("Zoë")); // the view ends inside the text
}

TEST(ToCtimeString, writesTheWallClockTimeOfASteadyPoint)
{
    using namespace std::chrono;
    // A steady point one hour ago is shown as the wall clock one hour ago.
    const auto wallClock = system_clock::to_time_t(system_clock::now() - hours(1));
    std::array<char, 64> expected{};
    ASSERT_NE(ctime_r(&wallClock, expected.data()), nullptr);
    std::string expectedText(expected.data());
    // ctime_r ends its text with a newline, which toCtimeString leaves out.
    expectedText.pop_back();

    const std::string text = toCtimeString(steady_clock::now() - hours(1));
    // The seconds may have ticked between the two readings: compare up to the minutes.
    ASSERT_EQ(text.size(), expectedText.size()) << text;
    // In a text such as "Wed May  1 12:34:56 2024" the first 16 characters reach up to the
    // minutes, and the year starts after position 19. The fatal size check above keeps substr(19)
    // from throwing on a shorter text.
    EXPECT_EQ(text.substr(0, 16), expectedText.substr(0, 16));
    EXPECT_EQ(text.substr(19), expectedText.substr(19));
    EXPECT_NE(text.back(), '\n');
}

TEST(ToCtimeString, aPointAtEitherEndOfTheSteadyRangeIsEmpty)
{
    using std::chrono::steady_clock;
    // The distance from now to such a point can be too large for the clock's signed count or for a
    // wall clock time, so the result is an empty text and not a wrong date.
    EXPECT_EQ(toCtimeString(steady_clock::time_point::max()), "");
    EXPECT_EQ(toCtimeString(steady_clock::time_point::min()), "");
}

TEST(AbbreviateMiddle, keepsAFewBytesAtEachEndPerLengthBand)
{
    struct Case {
        std::size_t length;
        std::size_t keptAtEachEnd;
    };
    // The lengths sit on both sides of each step: 3 and 4, 7 and 8, 15 and 16, up to 127 and 128.
    // From 128 bytes on the kept part stays at 32 bytes per end, however long the text is. Below 4
    // bytes only the dots remain.
    const std::vector<Case> cases{
        {0, 0},
        {3, 0},
        {4, 1},
        {7, 1},
        {8, 2},
        {10, 2},
        {15, 2},
        {16, 4},
        {31, 4},
        {32, 8},
        {63, 8},
        {64, 16},
        {127, 16},
        {128, 32},
        {200, 32},
        {5000, 32},
    };
    for (const Case& c : cases) {
        std::string value;
        for (std::size_t index = 0; index < c.length; ++index) {
            // Neighbouring bytes differ, so a cut that is off by one shows up in the comparison.
            value.push_back(static_cast<char>('a' + index % 26));
        }
        // For length 8 the value is "abcdefgh" and the expected text is "ab...gh".
        const std::string expected
            = value.substr(0, c.keptAtEachEnd) + "..." + value.substr(value.size() - c.keptAtEachEnd, c.keptAtEachEnd);
        EXPECT_EQ(abbreviateMiddle(value), expected) << "length " << c.length;
        // Checks the table itself: no band may reveal more than about half of the text. For length
        // 4 that is 2 <= 3, for length 128 it is 64 <= 65.
        EXPECT_LE(2 * c.keptAtEachEnd, c.length / 2 + 1);
    }
}

TEST(StringUtilities, escapingControlCharactersKeepsATextOnOneLine)
{
    using namespace std::string_literals;
    // Newline, carriage return, tab and NUL get their short escapes, the other control bytes \x
    // and two hex digits. Backslashes stay as they are, so the result is for reading only: a real
    // newline and a backslash followed by n look the same afterwards.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain text, \"quotes\" and \\ stay", "plain text, \"quotes\" and \\ stay"},
        {"one\ntwo\r\nthree", "one\\ntwo\\r\\nthree"},
        {"a\0b"s, "a\\0b"},
        {"\t\x1b[31m\x7f\x01", "\\t\\x1b[31m\\x7f\\x01"},
        // Bytes of UTF-8 are no control characters.
        {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeControlCharacters(text), escaped) << escaped;
    }
}

} // namespace
} // namespace zel::fundamentals
