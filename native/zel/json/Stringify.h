#pragma once

#include <string>

namespace Poco::JSON {
class Object;
}

namespace zel::json {

// The object as compact JSON text: no line breaks, no indentation.
[[nodiscard]] std::string stringify(const Poco::JSON::Object& object);

} // namespace zel::json
