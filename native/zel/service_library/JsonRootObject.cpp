#include "zel/service_library/JsonRootObject.h"

#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

namespace zel::service_library {

Poco::JSON::Object::Ptr parseJsonRootObject(const std::string& text)
{
    // Without preserved insertion order the keys are kept sorted.
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
    parser.setAllowNullByte(true);
    // A document whose top level is no object throws Poco's cast error here.
    return parser.parse(text).extract<Poco::JSON::Object::Ptr>();
}

} // namespace zel::service_library
