#include "zel/fundamentals/text/StringUtilities.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/StringError.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <limits>
#include <optional>
#include <random>

namespace zel::fundamentals {
namespace {

// Read only, so shared by every thread. The programs never change Qt's default locale, so this
// is the operating system's.
const QLocale& processLocale()
{
    static const QLocale locale;
    return locale;
}

// Lengths are counted in int like the system's conversion interface; longer input is refused
// before any work is done.
constexpr std::size_t maxConvertibleLength = static_cast<std::size_t>(std::numeric_limits<int>::max());

constexpr char32_t replacementCharacter = 0xFFFD;

struct Decoded {
    std::optional<char32_t> codePoint; // empty for an ill-formed sequence
    std::size_t length; // bytes or code units consumed
};

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// One code point from well-formed UTF-8, or the maximal ill-formed prefix at `position`.
Decoded decodeUtf8(std::string_view text, std::size_t position)
{
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80U) {
        return {lead, 1};
    }
    std::size_t continuationCount = 0;
    unsigned char lowest = 0x80U;
    unsigned char highest = 0xBFU;
    char32_t codePoint = 0;
    if (lead >= 0xC2U && lead <= 0xDFU) {
        continuationCount = 1;
        codePoint = lead & 0x1FU;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        continuationCount = 2;
        codePoint = lead & 0x0FU;
        lowest = lead == 0xE0U ? 0xA0U : 0x80U; // no overlong forms
        highest = lead == 0xEDU ? 0x9FU : 0xBFU; // no encoded surrogates
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        continuationCount = 3;
        codePoint = lead & 0x07U;
        lowest = lead == 0xF0U ? 0x90U : 0x80U; // no overlong forms
        highest = lead == 0xF4U ? 0x8FU : 0xBFU; // nothing above U+10FFFF
    } else {
        return {std::nullopt, 1};
    }
    std::size_t length = 1;
    for (std::size_t index = 0; index < continuationCount; ++index, ++length) {
        if (position + length >= text.size()) {
            return {std::nullopt, length};
        }
        const auto byte = static_cast<unsigned char>(text[position + length]);
        const bool inRange = index == 0 ? byte >= lowest && byte <= highest : isContinuation(byte);
        if (!inRange) {
            return {std::nullopt, length};
        }
        codePoint = (codePoint << 6U) | (byte & 0x3FU);
    }
    return {codePoint, length};
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800U && unit <= 0xDBFFU;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00U && unit <= 0xDFFFU;
}

Decoded decodeUtf16(std::u16string_view text, std::size_t position)
{
    const char16_t unit = text[position];
    if (isHighSurrogate(unit)) {
        if (position + 1 < text.size() && isLowSurrogate(text[position + 1])) {
            const char32_t high = unit - 0xD800U;
            const char32_t low = text[position + 1] - 0xDC00U;
            return {0x10000U + (high << 10U) + low, 2};
        }
        return {std::nullopt, 1};
    }
    if (isLowSurrogate(unit)) {
        return {std::nullopt, 1};
    }
    return {unit, 1};
}

std::size_t utf16Length(char32_t codePoint)
{
    return codePoint > 0xFFFFU ? 2 : 1;
}

std::size_t utf8Length(char32_t codePoint)
{
    if (codePoint < 0x80U) {
        return 1;
    }
    if (codePoint < 0x800U) {
        return 2;
    }
    return codePoint < 0x10000U ? 3 : 4;
}

void appendUtf8(std::string& target, char32_t codePoint)
{
    const std::size_t length = utf8Length(codePoint);
    if (length == 1) {
        target.push_back(static_cast<char>(codePoint));
        return;
    }
    static constexpr std::array<unsigned char, 5> leadMarks{0x00U, 0x00U, 0xC0U, 0xE0U, 0xF0U};
    std::array<char, 4> bytes{};
    for (std::size_t index = length - 1; index > 0; --index) {
        bytes[index] = static_cast<char>(0x80U | (codePoint & 0x3FU));
        codePoint >>= 6U;
    }
    bytes[0] = static_cast<char>(leadMarks[length] | codePoint);
    target.append(bytes.data(), length);
}

// The length queries read ill-formed input leniently (one replacement character per ill-formed
// part); only the conversion itself is strict.
std::size_t measureAsUtf16(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t position = 0; position < text.size();) {
        const Decoded decoded = decodeUtf8(text, position);
        units += utf16Length(decoded.codePoint.value_or(replacementCharacter));
        position += decoded.length;
    }
    return units;
}

std::size_t measureAsUtf8(std::u16string_view text)
{
    std::size_t bytes = 0;
    for (std::size_t position = 0; position < text.size();) {
        const Decoded decoded = decodeUtf16(text, position);
        bytes += utf8Length(decoded.codePoint.value_or(replacementCharacter));
        position += decoded.length;
    }
    return bytes;
}

std::string convertToUtf8(std::u16string_view text)
{
    if (text.empty()) {
        return {};
    }
    if (text.size() > maxConvertibleLength) {
        throw StringError(
            fmt::format("Failed to get the size of the buffer in the wide string conversion, error {}.", EOVERFLOW));
    }
    const std::size_t expected = measureAsUtf8(text);
    std::string converted;
    converted.reserve(expected);
    for (std::size_t position = 0; position < text.size();) {
        const Decoded decoded = decodeUtf16(text, position);
        if (!decoded.codePoint) {
            throw StringError(
                fmt::format("Failed to convert the wide string into a multi-byte string, error {}.", EILSEQ));
        }
        appendUtf8(converted, *decoded.codePoint);
        position += decoded.length;
    }
    if (converted.size() != expected) {
        throw StringError(fmt::format("During the wide string conversion the expected number of bytes, {}, does not "
                                      "match the converted number of bytes, {}.",
            expected, converted.size()));
    }
    return converted;
}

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
    return toLower(left) < toLower(right);
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string toLower(const std::string& text)
{
    return QLocale().toLower(QString::fromStdString(text)).toStdString();
}

std::string randomUppercaseLetters(std::uint8_t count)
{
    if (count == 0) {
        throw error_handling::TracedError("Cannot generate zero random characters.");
    }
    std::random_device device;
    std::mt19937 generator(device());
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
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), isCLocaleSpace).base();
    return {first, last};
}

std::u16string toWideString(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    if (text.size() > maxConvertibleLength) {
        throw StringError(
            fmt::format("Failed to get the size of the buffer in the string conversion, error {}.", EOVERFLOW));
    }
    const std::size_t expected = measureAsUtf16(text);
    std::u16string converted;
    converted.reserve(expected);
    for (std::size_t position = 0; position < text.size();) {
        const Decoded decoded = decodeUtf8(text, position);
        if (!decoded.codePoint) {
            throw StringError(
                fmt::format("Failed to convert the multi-byte string into a wide string, error {}.", EILSEQ));
        }
        const char32_t codePoint = *decoded.codePoint;
        if (codePoint > 0xFFFFU) {
            const char32_t offset = codePoint - 0x10000U;
            converted.push_back(static_cast<char16_t>(0xD800U + (offset >> 10U)));
            converted.push_back(static_cast<char16_t>(0xDC00U + (offset & 0x3FFU)));
        } else {
            converted.push_back(static_cast<char16_t>(codePoint));
        }
        position += decoded.length;
    }
    if (converted.size() != expected) {
        throw StringError(fmt::format("During the multi-byte string conversion the expected number of bytes, {}, does "
                                      "not match the converted number of bytes, {}.",
            expected, converted.size()));
    }
    return converted;
}

std::string toUtf8String(const std::u16string& text)
{
    return convertToUtf8(text);
}

std::string toUtf8String(const char16_t* text)
{
    return text == nullptr ? std::string{} : convertToUtf8(std::u16string_view{text});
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

} // namespace zel::fundamentals
