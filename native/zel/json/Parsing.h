#pragma once

// JSON text to an object. A failure is logged (its length and a shortened excerpt, since answers
// carry tokens) and becomes an empty result; nothing here throws for bad JSON.

#include "zel/fundamentals/optional/Optional.h"

#include <Poco/JSON/Object.h>

#include <string>

class QByteArray;

namespace zel::json {

// Parses the text; the root must be an object. On failure logs the error and leaves the out
// parameter as it was. Null bytes inside strings are allowed. Keys come back sorted.
[[nodiscard]] bool tryParseObject(const std::string& text, Poco::JSON::Object::Ptr& object);

// A copy of the parsed object; empty when parsing fails (an empty text fails too).
[[nodiscard]] fundamentals::Optional<Poco::JSON::Object> parseObject(const std::string& text);
[[nodiscard]] fundamentals::Optional<Poco::JSON::Object> parseObject(const QByteArray& text);
// The same without the log line: for answers that are expected to fail to parse at times.
[[nodiscard]] fundamentals::Optional<Poco::JSON::Object> parseObjectQuietly(const QByteArray& text);

namespace internals {

// What a failed parse logs of the text: its length and a shortened excerpt.
[[nodiscard]] std::string describeUnparsedText(const std::string& text);

} // namespace internals
} // namespace zel::json
