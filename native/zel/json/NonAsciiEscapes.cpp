#include "zel/json/NonAsciiEscapes.h"

#include "zel/service_library/JsonRootObject.h"

#include <Poco/JSON/Array.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace zel::json {
namespace {

// The lone low surrogates that carry the bytes 0x80 to 0xFF; a byte below 0x80 is always valid.
constexpr std::uint32_t carriedByteBase = 0xDC00U;
constexpr std::uint32_t firstCarriedByte = 0xDC80U;
constexpr std::uint32_t lastCarriedByte = 0xDCFFU;

// What the parser is given in place of carried bytes and NULs (see markCarriedBytes).
constexpr std::uint32_t mark = 0x01U;
constexpr std::string_view markEscape = "\\u0001";
constexpr char nulAfterMark = '0';

bool isContinuationByte(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

void appendEscaped(std::string& out, std::uint32_t unit)
{
    static constexpr std::string_view digits = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits[(unit >> static_cast<unsigned int>(shift)) & 0xFU];
    }
}

// The length of the valid UTF-8 sequence that starts at the index: shortest form only, no
// surrogates, nothing above U+10FFFF. 0 when the byte there starts none.
std::size_t validSequenceLength(std::string_view text, std::size_t index)
{
    const auto byteAt = [&](std::size_t offset) { return static_cast<unsigned char>(text[index + offset]); };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char secondLowest = 0x80;
    unsigned char secondHighest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        secondLowest = lead == 0xE0 ? 0xA0 : 0x80; // overlong below
        secondHighest = lead == 0xED ? 0x9F : 0xBF; // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        secondLowest = lead == 0xF0 ? 0x90 : 0x80; // overlong below
        secondHighest = lead == 0xF4 ? 0x8F : 0xBF; // past U+10FFFF above
    } else {
        return 0;
    }
    if (text.size() - index < length || byteAt(1) < secondLowest || byteAt(1) > secondHighest) {
        return 0;
    }
    for (std::size_t offset = 2; offset < length; ++offset) {
        if (!isContinuationByte(byteAt(offset))) {
            return 0;
        }
    }
    return length;
}

std::uint32_t codePointOf(std::string_view sequence)
{
    static constexpr std::array<unsigned char, 5> leadBits{0x00, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t codePoint = static_cast<unsigned char>(sequence[0]) & leadBits[sequence.size()];
    for (std::size_t index = 1; index < sequence.size(); ++index) {
        codePoint = (codePoint << 6U) | (static_cast<unsigned char>(sequence[index]) & 0x3FU);
    }
    return codePoint;
}

// The code unit of the escape "\uXXXX" at the index, when one stands there.
std::optional<std::uint32_t> escapedUnitAt(std::string_view text, std::size_t index)
{
    if (text.size() - index < 6 || text[index] != '\\' || text[index + 1] != 'u') {
        return std::nullopt;
    }
    std::uint32_t unit = 0;
    for (std::size_t offset = 2; offset < 6; ++offset) {
        const char digit = text[index + offset];
        std::uint32_t value = 0;
        if (digit >= '0' && digit <= '9') {
            value = static_cast<std::uint32_t>(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            value = static_cast<std::uint32_t>(digit - 'a' + 10);
        } else if (digit >= 'A' && digit <= 'F') {
            value = static_cast<std::uint32_t>(digit - 'A' + 10);
        } else {
            return std::nullopt;
        }
        unit = (unit << 4U) | value;
    }
    return unit;
}

// The parser refuses a lone surrogate, and cuts a key at a NUL. So the text it is given holds
// U+0001 as a mark: a carried byte becomes the mark and the code point of that byte (U+0080 to
// U+00FF), a NUL the mark and "0", and the mark itself two marks; restoredBytes undoes it.
// Backslashes stand only inside texts in valid JSON, and every escape is passed over whole, so
// that "\\uDC80" stays the six characters it is. Control characters are escaped in valid JSON,
// so the mark and NUL appear only as escapes.
std::string markCarriedBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] != '\\') {
            out += text[index++];
            continue;
        }
        const auto unit = escapedUnitAt(text, index);
        if (!unit) {
            out.append(text.substr(index, 2));
            index += 2;
            continue;
        }
        if (*unit >= 0xD800U && *unit <= 0xDBFFU) {
            // A high surrogate with the low one that completes it, which carries no byte.
            out.append(text.substr(index, 6));
            index += 6;
            if (const auto low = escapedUnitAt(text, index); low && *low >= 0xDC00U && *low <= 0xDFFFU) {
                out.append(text.substr(index, 6));
                index += 6;
            }
            continue;
        }
        if (*unit >= firstCarriedByte && *unit <= lastCarriedByte) {
            out += markEscape;
            out += "\\u00";
            out.append(text.substr(index + 4, 2));
        } else if (*unit == 0) {
            out += markEscape;
            out += nulAfterMark;
        } else if (*unit == mark) {
            out += markEscape;
            out += markEscape;
        } else {
            out.append(text.substr(index, 6));
        }
        index += 6;
    }
    return out;
}

// The text as it was before markCarriedBytes.
std::string restoredBytes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] != static_cast<char>(mark) || index + 1 == text.size()) {
            out += text[index++];
        } else if (text[index + 1] == static_cast<char>(mark)) {
            out += static_cast<char>(mark);
            index += 2;
        } else if (text[index + 1] == nulAfterMark) {
            out += '\0';
            index += 2;
        } else if (validSequenceLength(text, index + 1) == 2 && static_cast<unsigned char>(text[index + 1]) <= 0xC3) {
            out += static_cast<char>(codePointOf(std::string_view(text).substr(index + 1, 2)));
            index += 3;
        } else {
            out += text[index++]; // not from markCarriedBytes; kept
        }
    }
    return out;
}

void restoreObject(Poco::JSON::Object& object);

void restoreArray(Poco::JSON::Array& array);

// Restores the texts inside the value; true when the value itself is a text that changed.
bool restoreValue(Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(std::string)) {
        const auto& text = value.extract<std::string>();
        if (text.find(static_cast<char>(mark)) == std::string::npos) {
            return false;
        }
        value = restoredBytes(text);
        return true;
    }
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        if (Poco::JSON::Object::Ptr object = value.extract<Poco::JSON::Object::Ptr>(); !object.isNull()) {
            restoreObject(*object);
        }
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        if (Poco::JSON::Array::Ptr array = value.extract<Poco::JSON::Array::Ptr>(); !array.isNull()) {
            restoreArray(*array);
        }
    }
    return false;
}

void restoreArray(Poco::JSON::Array& array)
{
    for (std::size_t index = 0; index < array.size(); ++index) {
        Poco::Dynamic::Var value = array.get(static_cast<unsigned int>(index));
        if (restoreValue(value)) {
            array.set(static_cast<unsigned int>(index), value);
        }
    }
}

void restoreObject(Poco::JSON::Object& object)
{
    std::vector<std::pair<std::string, Poco::Dynamic::Var>> renamed;
    for (auto& [key, stored] : object) {
        Poco::Dynamic::Var value = stored;
        const bool changed = restoreValue(value);
        if (key.find(static_cast<char>(mark)) != std::string::npos) {
            renamed.emplace_back(key, value);
        } else if (changed) {
            // Through set, so that the object's cached forms are renewed.
            object.set(key, value);
        }
    }
    for (const auto& [key, value] : renamed) {
        object.remove(key);
        object.set(restoredBytes(key), value);
    }
}

} // namespace

std::string escapeNonAscii(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t length = validSequenceLength(text, index);
        if (length == 0) {
            appendEscaped(out, carriedByteBase | static_cast<unsigned char>(text[index]));
            ++index;
            continue;
        }
        const std::uint32_t codePoint = codePointOf(std::string_view(text).substr(index, length));
        index += length;
        if (codePoint == '\n' || codePoint == '\t' || (codePoint >= 32 && codePoint <= 126)) {
            out += static_cast<char>(codePoint);
        } else if (codePoint > 0xFFFF) {
            appendEscaped(out, 0xD800U | (((codePoint - 0x10000U) >> 10U) & 0x3FFU));
            appendEscaped(out, 0xDC00U | (codePoint & 0x3FFU));
        } else {
            appendEscaped(out, codePoint);
        }
    }
    return out;
}

Poco::JSON::Object::Ptr parseEscapedObject(const std::string& text)
{
    Poco::JSON::Object::Ptr object = service_library::parseJsonRootObject(markCarriedBytes(text));
    if (!object.isNull()) {
        restoreObject(*object);
    }
    return object;
}

} // namespace zel::json
