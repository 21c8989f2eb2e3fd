/*
 * Reads single members of a POCO object and turns standard exceptions from the lookup or the
 * conversion into the caller's default.
 */
#include "zel/json/ValueOr.h"

#include <exception>

namespace zel::json {

std::string stringValueOr(
    const Poco::JSON::Object& object, const std::string& key, const std::string& defaultValue) noexcept
{
    try {
        const auto value = object.get(key);
        // An absent key and a JSON null both arrive here as an empty value, which is caught before
        // the conversion.
        if (value.isEmpty()) {
            return defaultValue;
        }
        return value.convert<std::string>();
    } catch (const std::exception&) {
        return defaultValue;
    }
}

bool boolValueOr(const Poco::JSON::Object& object, const std::string& key, bool defaultValue) noexcept
{
    try {
        const auto value = object.get(key);
        if (value.isEmpty()) {
            return defaultValue;
        }
        return value.convert<bool>();
    } catch (const std::exception&) {
        return defaultValue;
    }
}

} // namespace zel::json
