#pragma once

// Required fields of JSON objects: each reader looks a field up, converts its value and throws
// JsonError naming the field, where it was looked up (the context) and what was found instead.
// The readers never log. Values of members that hold secrets (tokens, passwords, codes, e-mail
// addresses, ...) are shortened in the messages, since readers of sign-in answers use them.

#include "zel/json/JsonError.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>
#include <string_view>

class QString;

namespace zel::json {

// The contexts of a field of an object and of an element of an array.
inline constexpr std::string_view objectContext = "Object";
inline constexpr std::string_view arrayContext = "Array";

// A field whose value is null counts as present.
[[nodiscard]] bool hasField(const Poco::JSON::Object& object, std::string_view name);

// Throws JsonError when the object lacks the field.
void requireField(const Poco::JSON::Object& object, std::string_view name, std::string_view context);

// POCO's conversion of the value. Throws JsonError for a value that does not convert (null among them).
template <typename T>
[[nodiscard]] T convertField(const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);

template <>
[[nodiscard]] std::string convertField<std::string>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);
template <>
[[nodiscard]] std::uint64_t convertField<std::uint64_t>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);
template <>
[[nodiscard]] std::uint32_t convertField<std::uint32_t>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);
template <>
[[nodiscard]] std::int32_t convertField<std::int32_t>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);
// A number from 0 to 255, or a text of decimal digits in that range.
template <>
[[nodiscard]] std::uint8_t convertField<std::uint8_t>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);
// The text taken as UTF-8.
template <>
[[nodiscard]] QString convertField<QString>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);

// requireField, then convertField on the field's value.
template <typename T>
[[nodiscard]] T getField(const Poco::JSON::Object& object, std::string_view name, std::string_view context)
{
    requireField(object, name, context);
    return convertField<T>(object.get(std::string(name)), name, context);
}

// For members that must be JSON strings: requireField, then the text only when the value is a
// string. Anything else (a number, a bool, null) throws JsonError with the conversion message;
// unlike getField<std::string>, nothing is converted to text.
[[nodiscard]] std::string getStringField(
    const Poco::JSON::Object& object, std::string_view name, std::string_view context);

// A copy of the object or array the value holds, without any conversion. Throws JsonError for
// anything else, BadOptionalAccess when the value holds a null pointer.
[[nodiscard]] Poco::JSON::Object getObject(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);
[[nodiscard]] Poco::JSON::Array getArray(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context);

} // namespace zel::json
