#pragma once

// The JSON parse that every reader of a JSON document shares: the environment type reader here
// and the json component's text and file readers above it.

#include <Poco/JSON/Object.h>

#include <string>

namespace zel::service_library {

// The text's root object, with its keys kept (and later written) sorted; null bytes inside
// strings are allowed. Throws POCO's exceptions: a syntax error, or a root that is no object.
[[nodiscard]] Poco::JSON::Object::Ptr parseJsonRootObject(const std::string& text);

} // namespace zel::service_library
