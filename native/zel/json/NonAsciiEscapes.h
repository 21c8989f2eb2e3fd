#pragma once

// The pure-ASCII form of the JSON files we write, and reading it back. Any byte sequence in a text
// comes back as it was: a file path on Linux need not be UTF-8, and a record that names it must
// still name the same file when it is read. No state; any thread.

#include <Poco/JSON/Object.h>

#include <string>

namespace zel::json {

// Every code point of valid UTF-8 other than line feed, tab and 32 to 126 written as "\u" and four
// upper-case hexadecimal digits (a surrogate pair above U+FFFF). A byte that is no part of valid
// UTF-8 (a stray continuation byte, a cut-off, overlong or surrogate sequence, a byte above 0xF4)
// is written as the lone low surrogate "\uDC80" to "\uDCFF" that carries it, which no valid text
// gives.
[[nodiscard]] std::string escapeNonAscii(const std::string& text);

// The object of a JSON text, where a lone low surrogate "\uDC80" to "\uDCFF" in a text (a key or a
// value at any depth) stands for the byte it carries, so that whatever escapeNonAscii wrote reads
// back byte for byte. Other JSON reads as the parser reads it, except that a key holding "\u0000"
// is kept whole. Throws the parser's POCO exception, or its cast error when the top level is no
// object.
[[nodiscard]] Poco::JSON::Object::Ptr parseEscapedObject(const std::string& text);

} // namespace zel::json
