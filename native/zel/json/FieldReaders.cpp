/*
 * Reads required values out of JSON objects and turns failures into errors that say which field
 * was wrong, where, and what stood there. A read first checks that the field is present, then
 * converts or extracts its value; a POCO exception on the way is wrapped in a JsonError. Before a
 * value enters a message, it passes through the shortening functions, which build a changed copy
 * and leave the caller's document as it was.
 */
#include "zel/json/FieldReaders.h"

#include "zel/fundamentals/optional/BadOptionalAccess.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/json/Stringify.h"

#include <QtCore/QString>

#include <Poco/Exception.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace zel::json {
namespace {

// The placeholders are filled in order: field name, context, then the type name for conversions,
// and last the value or object found. The texts go through fmt::runtime, so the compiler does not
// check them against their arguments; keep both in step by hand.
constexpr std::string_view missingFieldMessage = "Failed to locate JSON field '{}'. {}: {}";
constexpr std::string_view conversionMessage = "Cannot convert the value '{}' in '{}' to {}: {}";
constexpr std::string_view notAnObjectMessage = "The value '{}' in '{}' is not an object: {}";
constexpr std::string_view notAnArrayMessage = "The value '{}' in '{}' is not an array: {}";

// Parts of member names that mark a secret or personal value. A false match only shortens a
// value in an error text.
constexpr std::array<std::string_view, 11> sensitiveNameParts{
    "token", "password", "passwd", "secret", "code", "mail", "session", "cookie", "auth", "credential", "key"};

// Matches a part anywhere in the name, ignoring case: "accessToken" matches through "token", and
// so does "keyboard" through "key".
bool isSensitiveName(std::string_view name)
{
    const std::string lowered = fundamentals::toLower(std::string(name));
    for (const std::string_view part : sensitiveNameParts) {
        if (lowered.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

Poco::Dynamic::Var shortenedValue(const Poco::Dynamic::Var& value, bool sensitive);

Poco::JSON::Object::Ptr shortenedObject(const Poco::JSON::Object& object, bool sensitive)
{
    // This copy still shares nested objects with the original by pointer. The loop walks the
    // original and replaces each nested one in the copy by a shortened copy, so the original is
    // never edited.
    Poco::JSON::Object::Ptr copy = new Poco::JSON::Object(object);
    for (const auto& [name, member] : object) {
        // Sensitivity is handed down: below a sensitive name everything is shortened, whatever the
        // inner names are.
        copy->set(name, shortenedValue(member, sensitive || isSensitiveName(name)));
    }
    return copy;
}

Poco::JSON::Array::Ptr shortenedArray(const Poco::JSON::Array& array, bool sensitive)
{
    Poco::JSON::Array::Ptr copy = new Poco::JSON::Array;
    for (const auto& element : array) {
        // Elements have no name, so they take over the state of the array: both texts in
        // {"tokens": ["a", "b"]} are treated as sensitive.
        copy->add(shortenedValue(element, sensitive));
    }
    return copy;
}

// The value with the values of sensitive members (all of it when it is sensitive itself) shortened.
Poco::Dynamic::Var shortenedValue(const Poco::Dynamic::Var& value, bool sensitive)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto& object = value.extract<Poco::JSON::Object::Ptr>();
        return object.isNull() ? value : Poco::Dynamic::Var(shortenedObject(*object, sensitive));
    }
    if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto& array = value.extract<Poco::JSON::Array::Ptr>();
        return array.isNull() ? value : Poco::Dynamic::Var(shortenedArray(*array, sensitive));
    }
    // A value can hold an object or array directly as well as by pointer, and the two are
    // different types to Var, so each needs its own branch.
    if (value.type() == typeid(Poco::JSON::Object)) {
        return shortenedObject(value.extract<Poco::JSON::Object>(), sensitive);
    }
    if (value.type() == typeid(Poco::JSON::Array)) {
        return shortenedArray(value.extract<Poco::JSON::Array>(), sensitive);
    }
    // An empty value is returned before the conversion below, because POCO throws when it has to
    // turn an empty value into text.
    if (!sensitive || value.isEmpty()) {
        return value;
    }
    return fundamentals::abbreviateMiddle(value.isString() ? value.extract<std::string>() : value.toString());
}

// The value as JSON text for a message.
std::string shownValue(const Poco::Dynamic::Var& value, std::string_view name)
{
    // The static toString writes JSON, so strings appear quoted and the text "5" can be told from
    // the number 5.
    return Poco::Dynamic::Var::toString(shortenedValue(value, isSensitiveName(name)));
}

template <typename T>
std::string typeName()
{
    const char* mangled = typeid(T).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it has to be released with free. If it
    // fails, the mangled name is used, so an error message still gets a type.
    const std::unique_ptr<char, decltype(&std::free)> demangled{
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free};
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

// Named is the type the caller asked for, when it is reached through T.
template <typename T, typename Named = T>
T converted(const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    try {
        // POCO also throws when a number does not fit T: -1 read as std::uint32_t ends in the
        // catch below instead of wrapping round.
        return value.convert<T>();
    } catch (const Poco::Exception& exception) {
        throw JsonError(
            fmt::format(fmt::runtime(conversionMessage), name, context, typeName<Named>(), shownValue(value, name)),
            exception);
    }
}

} // namespace

bool hasField(const Poco::JSON::Object& object, std::string_view name)
{
    return object.has(std::string(name));
}

void requireField(const Poco::JSON::Object& object, std::string_view name, std::string_view context)
{
    if (!hasField(object, name)) {
        // With no value to show, the message shows the whole object. It starts as not sensitive,
        // so each member is judged by its own name.
        throw JsonError(
            fmt::format(fmt::runtime(missingFieldMessage), name, context, stringify(*shortenedObject(object, false))));
    }
}

// The header gives convertField no general body, so another result type needs a specialization
// here and its declaration there.
template <>
std::string convertField<std::string>(const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    return converted<std::string>(value, name, context);
}

template <>
std::uint64_t convertField<std::uint64_t>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    return converted<std::uint64_t>(value, name, context);
}

template <>
std::uint32_t convertField<std::uint32_t>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    return converted<std::uint32_t>(value, name, context);
}

template <>
std::int32_t convertField<std::int32_t>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    return converted<std::int32_t>(value, name, context);
}

template <>
std::uint8_t convertField<std::uint8_t>(
    const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    return converted<std::uint8_t>(value, name, context);
}

template <>
QString convertField<QString>(const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    // Converted by way of std::string; the second template argument makes a failure name QString,
    // the type the caller asked for.
    return QString::fromStdString(converted<std::string, QString>(value, name, context));
}

std::string getStringField(const Poco::JSON::Object& object, std::string_view name, std::string_view context)
{
    // Has to come before get, which returns an empty value for a missing field and so could not
    // tell it from a null one.
    requireField(object, name, context);
    const Poco::Dynamic::Var value = object.get(std::string(name));
    if (!value.isString()) {
        throw JsonError(fmt::format(
            fmt::runtime(conversionMessage), name, context, typeName<std::string>(), shownValue(value, name)));
    }
    return value.extract<std::string>();
}

Poco::JSON::Object getObject(const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    Poco::JSON::Object::Ptr object;
    try {
        // extract demands exactly this pointer type and converts nothing, so a text that contains
        // JSON is refused too.
        object = value.extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception& exception) {
        throw JsonError(
            fmt::format(fmt::runtime(notAnObjectMessage), name, context, shownValue(value, name)), exception);
    }
    // A null pointer has the right type and passes extract, so it needs its own check before it is
    // dereferenced.
    if (object.isNull()) {
        throw fundamentals::BadOptionalAccess();
    }
    // Only the outer object is copied. Objects and arrays nested in it are held by pointer and
    // stay shared with the source, so changing one through the result changes the source as well.
    return *object;
}

Poco::JSON::Array getArray(const Poco::Dynamic::Var& value, std::string_view name, std::string_view context)
{
    Poco::JSON::Array::Ptr array;
    try {
        array = value.extract<Poco::JSON::Array::Ptr>();
    } catch (const Poco::Exception& exception) {
        throw JsonError(
            fmt::format(fmt::runtime(notAnArrayMessage), name, context, shownValue(value, name)), exception);
    }
    if (array.isNull()) {
        throw fundamentals::BadOptionalAccess();
    }
    // As in getObject, the elements that are objects or arrays stay shared with the source.
    return *array;
}

} // namespace zel::json
