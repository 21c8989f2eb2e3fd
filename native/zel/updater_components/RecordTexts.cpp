/*
 * Converts lists of texts to JSON arrays and back, refusing on the way back whatever toTextArray
 * could not have written.
 */
#include "zel/updater_components/RecordTexts.h"

#include "zel/error_handling/TracedError.h"

#include <fmt/format.h>

namespace zel::updater_components {

Poco::JSON::Array::Ptr toTextArray(const std::vector<std::string>& texts)
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    for (const auto& text : texts) {
        array->add(text);
    }
    return array;
}

std::vector<std::string> textsOf(const Poco::JSON::Object& object, const std::string& key, std::string_view recordName)
{
    const auto array = object.getArray(key);
    // getArray gives a null pointer both for a missing key and for a value that is no array, so
    // one test covers both. An empty array is valid.
    if (array.isNull()) {
        throw error_handling::TracedError(fmt::format("{} has no list '{}'.", recordName, key));
    }
    std::vector<std::string> texts;
    for (std::size_t index = 0; index < array->size(); ++index) {
        const auto value = array->get(static_cast<unsigned int>(index));
        // Tested first because extract throws Poco's own exception on another type; numbers are
        // refused, not converted.
        if (!value.isString()) {
            throw error_handling::TracedError(
                fmt::format("{}'s list '{}' holds something other than a text.", recordName, key));
        }
        texts.push_back(value.extract<std::string>());
    }
    return texts;
}

} // namespace zel::updater_components
