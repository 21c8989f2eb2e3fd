#include "zel/json/Stringify.h"

#include <Poco/JSON/Object.h>

#include <sstream>

namespace zel::json {

std::string stringify(const Poco::JSON::Object& object)
{
    std::ostringstream stream;
    // A step below zero is what switches POCO's writer to the compact form.
    object.stringify(stream, 0, -1);
    return stream.str();
}

} // namespace zel::json
