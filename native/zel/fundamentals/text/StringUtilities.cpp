/*
 * Compares, folds, splits, trims, shortens and escapes UTF-8 text. Case-insensitive comparisons
 * convert to QString and lower with Qt's locale, except that lessIgnoreCase compares bytes
 * directly when both texts are ASCII without a capital I. The prefix and suffix tests cut a view
 * to length and leave the comparison to equalsIgnoreCase. The functions share no state but one
 * read-only locale.
 */
#include "zel/fundamentals/text/StringUtilities.h"

#include "zel/error_handling/TracedError.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <random>

namespace zel::fundamentals {
namespace {

// Read only, so shared by every thread. The programs never change Qt's default locale, so this
// is the operating system's.
const QLocale& processLocale()
{
    // Built on the first call; the language makes that initialisation thread-safe.
    static const QLocale locale;
    return locale;
}

// A fixed set instead of std::isspace, whose answer follows the current C locale and which is
// undefined for negative char values.
bool isCLocaleSpace(char byte)
{
    switch (byte) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

// Plain ASCII without a capital I is lowered alike in every locale: only the Turkish and Azeri
// ones lower I to another letter.
bool lowersAsAscii(const std::string& text)
{
    return isAscii(text) && text.find('I') == std::string::npos;
}

// Works on the unsigned value, so that bytes from 0x80 up fall outside A to Z and come back
// unchanged.
unsigned char asciiLower(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return value >= 'A' && value <= 'Z' ? static_cast<unsigned char>(value - 'A' + 'a') : value;
}

} // namespace

bool equalsIgnoreCase(const std::string& left, const std::string& right)
{
    return equalsIgnoreCase(std::string_view{left}, std::string_view{right});
}

bool equalsIgnoreCase(std::string_view left, std::string_view right)
{
    if (left.size() != right.size()) {
        return false;
    }
    const QLocale& locale = processLocale();
    return locale.toLower(toQString(left)) == locale.toLower(toQString(right));
}

bool lessIgnoreCase(const std::string& left, const std::string& right)
{
    // Header names, compared often, need no conversion.
    if (lowersAsAscii(left) && lowersAsAscii(right)) {
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
            [](char first, char second) { return asciiLower(first) < asciiLower(second); });
    }
    // std::string compares bytes as unsigned, as the branch above does with asciiLower, so both
    // paths give one consistent order, which a map's comparator needs.
    return toLower(left) < toLower(right);
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix)
{
    // The size test must come first: for a longer suffix the subtraction would wrap round and
    // substr would throw std::out_of_range.
    return text.size() >= suffix.size() && equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string toLower(const std::string& text)
{
    return QLocale().toLower(QString::fromStdString(text)).toStdString();
}

bool isAscii(std::string_view text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80U; });
}

std::string lowerAscii(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](char byte) { return static_cast<char>(asciiLower(byte)); });
    return text;
}

std::string randomUppercaseLetters(std::uint8_t count)
{
    if (count == 0) {
        throw error_handling::TracedError("Cannot generate zero random characters.");
    }
    // Each call seeds a generator of its own, so concurrent calls share no generator state.
    std::random_device device;
    std::mt19937 generator(device());
    // Both bounds are inclusive. The type is int because the standard does not allow char for this
    // distribution.
    std::uniform_int_distribution<int> letters('A', 'Z');
    std::string result;
    result.reserve(count);
    for (std::uint8_t index = 0; index < count; ++index) {
        result.push_back(static_cast<char>(letters(generator)));
    }
    return result;
}

std::vector<std::string> split(std::string_view text, std::string_view delimiters)
{
    std::vector<std::string> pieces;
    std::size_t pieceStart = 0;
    // Runs one step past the last byte to close the final piece; the size test precedes
    // text[position], so that step reads nothing. With "a,,b" and ",", position 1 closes "a",
    // position 2 equals pieceStart and adds nothing, and position 4 closes "b".
    for (std::size_t position = 0; position <= text.size(); ++position) {
        if (position == text.size() || delimiters.find(text[position]) != std::string_view::npos) {
            if (position > pieceStart) {
                pieces.emplace_back(text.substr(pieceStart, position - pieceStart));
            }
            pieceStart = position + 1;
        }
    }
    return pieces;
}

std::string trim(std::string_view text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isCLocaleSpace);
    // The backward search stops at first. For text that is all white space first is the end, so
    // the range is empty and so is the result.
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), isCLocaleSpace).base();
    return {first, last};
}

QString toQString(const std::string& text)
{
    return QString::fromStdString(text);
}

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string toCtimeString(std::chrono::steady_clock::time_point point)
{
    using std::chrono::nanoseconds;
    const auto systemNow = std::chrono::duration_cast<nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    // The two clocks have unrelated epochs, so only the point's distance from the steady clock's
    // present is carried over: a point 5 seconds ahead becomes the system time plus 5 seconds.
    const nanoseconds::rep steadyNow = std::chrono::steady_clock::now().time_since_epoch().count();
    // A point near either end of the steady clock's range has no wall-clock time: the sum would
    // leave the 64-bit range, so it counts as a time that cannot be written.
    nanoseconds::rep fromNow = 0;
    nanoseconds::rep sinceEpoch = 0;
    if (__builtin_sub_overflow(point.time_since_epoch().count(), steadyNow, &fromNow)
        || __builtin_add_overflow(systemNow.count(), fromNow, &sinceEpoch)) {
        return {};
    }
    const auto seconds = static_cast<std::time_t>(sinceEpoch / 1'000'000'000);
    // ctime_r: the plain ctime shares one buffer between threads. Its form needs 26 bytes;
    // years beyond four digits need more.
    std::array<char, 64> buffer{};
    if (ctime_r(&seconds, buffer.data()) == nullptr) {
        return {};
    }
    std::string text(buffer.data());
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string abbreviateMiddle(std::string text)
{
    static constexpr std::string_view ellipsis = "...";
    const std::size_t length = text.size();
    if (length < 4) {
        return std::string{ellipsis};
    }
    std::size_t keep = 64;
    // Picks the first candidate above a quarter of the length, which also keeps it at or below
    // half. Length 10 fails 10 < 8 and passes 10 < 16, so keep is 4 and two bytes stay at each
    // end. From 128 bytes up keep stays 64.
    for (const std::size_t candidate : {2U, 4U, 8U, 16U, 32U}) {
        if (length < 4 * candidate) {
            keep = candidate;
            break;
        }
    }
    const std::size_t atEachEnd = keep / 2;
    text.replace(atEachEnd, length - 2 * atEachEnd, ellipsis);
    return text;
}

std::string escapeControlCharacters(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        // Unsigned, because where char is signed the bytes from 0x80 up would compare as below
        // 0x20 and multi-byte UTF-8 characters would be escaped.
        const auto code = static_cast<unsigned char>(character);
        switch (character) {
        case '\r':
            result += "\\r";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\0':
            result += "\\0";
            break;
        default:
            // The remaining control characters and DEL take two hexadecimal digits: 0x1b becomes
            // \x1b.
            if (code < 0x20 || code == 0x7f) {
                result += fmt::format("\\x{:02x}", code);
            } else {
                result += character;
            }
        }
    }
    return result;
}

} // namespace zel::fundamentals
