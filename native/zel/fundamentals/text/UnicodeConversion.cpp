/*
 * Converts strictly between UTF-8 and UTF-16. Each direction makes two passes with the same
 * decoder: the first measures the result so that memory is reserved once, the second converts and
 * throws StringError at the first ill-formed sequence. A final check compares the converted size
 * with the measured one. The decoders report ill-formed input as an empty code point and leave it
 * to the caller to replace or refuse it. Empty input returns at once, and no state outlives a
 * call.
 */
#include "zel/fundamentals/text/StringUtilities.h"

#include "zel/fundamentals/text/StringError.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <limits>
#include <optional>

namespace zel::fundamentals {
namespace {

// Lengths are counted in int like the system's conversion interface; longer input is refused
// before any work is done.
constexpr std::size_t maxConvertibleLength = static_cast<std::size_t>(std::numeric_limits<int>::max());

// Used for measuring only and never written to a result; it counts as one UTF-16 unit or three
// UTF-8 bytes.
constexpr char32_t replacementCharacter = 0xFFFD;

struct Decoded {
    std::optional<char32_t> codePoint; // empty for an ill-formed sequence
    // At least 1 even for an ill-formed sequence; the loops advance by it and would not end on 0.
    std::size_t length; // bytes or code units consumed
};

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// One code point from well-formed UTF-8, or the maximal ill-formed prefix at `position`.
Decoded decodeUtf8(std::string_view text, std::size_t position)
{
    // The caller must pass a position inside the text; it is not checked here.
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80U) {
        return {lead, 1};
    }
    std::size_t continuationCount = 0;
    unsigned char lowest = 0x80U;
    unsigned char highest = 0xBFU;
    char32_t codePoint = 0;
    // 0xC0 and 0xC1 could only start overlong forms. They end in the last branch, as do stray
    // continuation bytes and leads above 0xF4.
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
    // On failure length excludes the byte that did not fit, so decoding resumes with that byte: in
    // E2 82 41 two bytes are consumed and 41 is then read as "A".
    for (std::size_t index = 0; index < continuationCount; ++index, ++length) {
        if (position + length >= text.size()) {
            return {std::nullopt, length};
        }
        const auto byte = static_cast<unsigned char>(text[position + length]);
        // Only the first continuation byte has a narrowed range. ED A0 fails here because A0 is
        // above 9F; later bytes may be anything from 80 to BF.
        const bool inRange = index == 0 ? byte >= lowest && byte <= highest : isContinuation(byte);
        if (!inRange) {
            return {std::nullopt, length};
        }
        // Each byte adds six bits: E2 82 AC starts with 0x2, grows to 0x82 and ends as 0x20AC.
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
            // Each half carries ten bits of the offset from 0x10000: D83D DE00 gives 0x3D and
            // 0x200, hence 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t high = unit - 0xD800U;
            const char32_t low = text[position + 1] - 0xDC00U;
            return {0x10000U + (high << 10U) + low, 2};
        }
        // Only the lone high surrogate is consumed, so the unit after it is decoded in its own
        // right.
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
    // Indexed by the sequence length. Entries 0 and 1 are placeholders, since single bytes have
    // returned above.
    static constexpr std::array<unsigned char, 5> leadMarks{0x00U, 0x00U, 0xC0U, 0xE0U, 0xF0U};
    std::array<char, 4> bytes{};
    // Fills from the last byte back, six bits at a time, which leaves the lead's bits in
    // codePoint. U+20AC yields AC, then 82, and the remaining 0x2 joins 0xE0 to make E2.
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
        // Ill-formed input leaves here, so the size check below is reached only by text whose
        // every part was decoded.
        if (!decoded.codePoint) {
            throw StringError(
                fmt::format("Failed to convert the wide string into a multi-byte string, error {}.", EILSEQ));
        }
        appendUtf8(converted, *decoded.codePoint);
        position += decoded.length;
    }
    // Holds as long as utf8Length and appendUtf8 agree on the size of each code point; change them
    // together.
    if (converted.size() != expected) {
        throw StringError(fmt::format("During the wide string conversion the expected number of bytes, {}, does not "
                                      "match the converted number of bytes, {}.",
            expected, converted.size()));
    }
    return converted;
}

} // namespace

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
            // The reverse of decodeUtf16: U+1F600 has the offset 0xF600, whose upper ten bits 0x3D
            // give D83D and whose lower ten bits 0x200 give DE00.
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
    // The null test comes first because the view's constructor reads through the pointer to find
    // the terminator.
    return text == nullptr ? std::string{} : convertToUtf8(std::u16string_view{text});
}

} // namespace zel::fundamentals
