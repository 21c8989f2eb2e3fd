#pragma once

// Lists of texts in the updater's own records on disk (the move record, the move commit).

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>
#include <string_view>
#include <vector>

namespace zel::updater_components {

[[nodiscard]] Poco::JSON::Array::Ptr toTextArray(const std::vector<std::string>& texts);

// The texts of the object's list under the key. Throws TracedError that begins with the record's
// name ("The move commit") when there is no such list or it holds something other than a text.
[[nodiscard]] std::vector<std::string> textsOf(
    const Poco::JSON::Object& object, const std::string& key, std::string_view recordName);

} // namespace zel::updater_components
