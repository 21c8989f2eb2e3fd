/*
 * Reads the tag list of a user information object element by element through the shared field
 * readers.
 */
#include "zel/json/SignInFields.h"

namespace zel::json::sign_in_fields {

std::vector<std::string> readTags(const Poco::JSON::Object& userInformation)
{
    static constexpr std::string_view name = "tags";
    const Poco::Dynamic::Var& value = userInformation.get(std::string(name));
    if (value.isEmpty()) {
        return {};
    }
    std::vector<std::string> tags;
    for (const Poco::Dynamic::Var& element : getArray(value, name, objectContext)) {
        // The first bad element ends the read with an exception, so no partial list comes back.
        tags.push_back(convertField<std::string>(element, "", arrayContext));
    }
    return tags;
}

} // namespace zel::json::sign_in_fields
