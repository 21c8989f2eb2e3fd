#pragma once

// Free functions on text. Every std::string is UTF-8; lengths and positions are in bytes. The
// "wide" strings are UTF-16, the form the operating-system layer speaks.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace zel::fundamentals {

// Case-insensitive comparisons go through QString and the process's default locale. Texts of
// different byte lengths are unequal without any conversion.
[[nodiscard]] bool equalsIgnoreCase(const std::string& left, const std::string& right);
[[nodiscard]] bool equalsIgnoreCase(std::string_view left, std::string_view right);
// The ordering of case-insensitive maps such as HTTP header names.
[[nodiscard]] bool lessIgnoreCase(const std::string& left, const std::string& right);
[[nodiscard]] bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);
[[nodiscard]] bool endsWithIgnoreCase(std::string_view text, std::string_view suffix);
[[nodiscard]] std::string toLower(const std::string& text);
// Whether every byte is below 0x80.
[[nodiscard]] bool isAscii(std::string_view text) noexcept;
// The text with A to Z lowered and every other byte kept: how plain ASCII case-folds, whatever the
// locale.
[[nodiscard]] std::string lowerAscii(std::string text);

// Capital letters A to Z for temporary names. Throws TracedError for a count of 0.
[[nodiscard]] std::string randomUppercaseLetters(std::uint8_t count);

// Pieces between any of the delimiter bytes; empty pieces are dropped.
[[nodiscard]] std::vector<std::string> split(std::string_view text, std::string_view delimiters);
// Without the leading and trailing white space of the C locale; bytes from 0x80 up are kept.
[[nodiscard]] std::string trim(std::string_view text);

// Strict conversions (UnicodeConversion.cpp): invalid UTF-8 (bad or truncated sequences, overlong forms, encoded
// surrogates) and unpaired UTF-16 surrogates throw StringError.
[[nodiscard]] std::u16string toWideString(std::string_view text);
[[nodiscard]] std::string toUtf8String(const std::u16string& text);
// Converts up to the terminating NUL.
[[nodiscard]] std::string toUtf8String(const char16_t* text);

[[nodiscard]] QString toQString(const std::string& text);
[[nodiscard]] QString toQString(std::string_view text);

// The wall-clock time of a steady-clock point in the C library's ctime form (local time),
// without the trailing line feed. Empty when the C library cannot write that time.
[[nodiscard]] std::string toCtimeString(std::chrono::steady_clock::time_point point);

// Shortens a sensitive value before it is logged: a few bytes of each end stay and "..." takes
// the middle. At most 64 bytes of the value, and never more than half of it, remain.
[[nodiscard]] std::string abbreviateMiddle(std::string text);

// The text for one log line: every control character escaped ("\r", "\n", "\t", "\0", "\x1b", ...),
// so that a text from elsewhere can neither break the line nor forge the next one. The rest is
// unchanged.
[[nodiscard]] std::string escapeControlCharacters(std::string_view text);

} // namespace zel::fundamentals
