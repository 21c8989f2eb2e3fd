#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <Poco/JSON/Object.h>

#include <string>

namespace Poco {
class Exception;
}

namespace zel::problem_reports {

// Sets the key only when the value is there: an absent value leaves the key out, never null.
void setOptionalValue(
    Poco::JSON::Object& object, const std::string& key, const fundamentals::Optional<std::string>& value);

// The default logger's line prefix, the message, then " Exception: {} ({}), code={}" with the
// exception's name, message and code.
[[nodiscard]] std::string formatPocoException(const Poco::Exception& exception, const std::string& message);

// That text as a warning of the default logger. Never throws.
void warnPocoException(const Poco::Exception& exception, const std::string& message) noexcept;

} // namespace zel::problem_reports
