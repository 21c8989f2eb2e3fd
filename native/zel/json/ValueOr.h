#pragma once

// Optional members read leniently: whatever the member holds, the caller gets a value.

#include <Poco/JSON/Object.h>

#include <string>

namespace zel::json {

// The text form of the member; the default when it is absent, null or has no text form.
[[nodiscard]] std::string stringValueOr(
    const Poco::JSON::Object& object, const std::string& key, const std::string& defaultValue) noexcept;

// The member as a bool; the default when it is absent, null or does not convert.
[[nodiscard]] bool boolValueOr(const Poco::JSON::Object& object, const std::string& key, bool defaultValue) noexcept;

} // namespace zel::json
