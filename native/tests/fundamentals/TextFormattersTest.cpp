/*
 * Pins how fmt writes QString, QByteArray, QSize, QPoint and std::error_code. Each value is first
 * turned into a text, and fill, alignment, width and precision then apply to that whole text.
 */
#include "zel/fundamentals/text/TextFormatters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

std::string errorOf(std::string_view format, const auto& value)
{
    try {
        (void)fmt::format(fmt::runtime(format), value);
    } catch (const fmt::format_error& error) {
        return error.what();
    }
    return "<no error>";
}

TEST(TextFormatters, aQStringIsWrittenAsUtf8)
{
    const QString text = QString::fromUtf8("Gr\u00fc\u00dfe \u65e5\u672c \U0001F600");
    EXPECT_EQ(fmt::format("{}", text), "Gr\u00fc\u00dfe \u65e5\u672c \U0001F600");
    EXPECT_EQ(fmt::format("{}", QString()), "");
}

TEST(TextFormatters, aQByteArrayIsWrittenByteForByte)
{
    // The length is passed because the constructor would otherwise stop at the NUL. FF never
    // occurs in UTF-8, so the row also shows that the bytes are not decoded.
    const QByteArray bytes("a\0b\xff", 4);
    EXPECT_EQ(fmt::format("{}", bytes), std::string("a\0b\xff", 4));
}

TEST(TextFormatters, aQSizeIsParenthesisedAndThenLaidOut)
{
    EXPECT_EQ(fmt::format("{}", QSize(3, 4)), "(3 x 4)");
    EXPECT_EQ(fmt::format("{:>12}", QSize(3, 4)), "     (3 x 4)");
    // "(-1 x 20)" has nine characters, so width 10 adds one star. Precision 3 cuts "(640 x 480)"
    // in the middle of a number.
    EXPECT_EQ(fmt::format("{:*<10}|{:.3}", QSize(-1, 20), QSize(640, 480)), "(-1 x 20)*|(64");
}

TEST(TextFormatters, aQPointIsParenthesisedWithACommaAndThenLaidOut)
{
    EXPECT_EQ(fmt::format("{}", QPoint(100, -20)), "(100, -20)");
    EXPECT_EQ(fmt::format("{:>8}", QPoint(0, 0)), "  (0, 0)");
}

TEST(TextFormatters, anErrorCodeShowsItsCategoryMessageAndValue)
{
    const std::error_code error(ENOENT, std::generic_category());
    EXPECT_EQ(fmt::format("{}", error), "No such file or directory (2)");
    // Cutting comes before padding: two characters remain, and the five fill spaces are split into
    // two before and three after.
    EXPECT_EQ(fmt::format("[{:^7.2}]", std::error_code(EACCES, std::system_category())), "[  Pe   ]");
}

TEST(TextFormatters, everyTextTakesOnlyTheStringTypeLetters)
{
    const QString text = QString::fromUtf8("x");
    // The "?" letter writes the quoted form, with the newline escaped.
    EXPECT_EQ(fmt::format("{:s}|{:?}", text, QByteArray("a\nb")), "x|\"a\\nb\"");
    EXPECT_EQ(errorOf("{:d}", text), "invalid type specifier");
    EXPECT_EQ(errorOf("{:x}", QByteArray("a")), "invalid type specifier");
    EXPECT_EQ(errorOf("{:d}", QSize(1, 2)), "invalid type specifier");
    EXPECT_EQ(errorOf("{:c}", std::error_code()), "invalid type specifier");
}

} // namespace
