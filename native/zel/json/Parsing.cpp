/*
 * Turns JSON text into POCO objects along two routes. tryParseObject uses the shared root-object
 * parser and logs what fails, and parseObject builds on it; parseObjectQuietly runs a parser of
 * its own and swallows the failure. Both routes that return an Optional hand out a copy of the
 * parsed object.
 */
#include "zel/json/Parsing.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/JsonRootObject.h"

#include <QtCore/QByteArray>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <fmt/format.h>

#include <exception>
#include <typeinfo>

namespace zel::json {

namespace internals {

std::string describeUnparsedText(const std::string& text)
{
    return fmt::format("{} bytes, {}", text.size(), fundamentals::abbreviateMiddle(text));
}

} // namespace internals

bool tryParseObject(const std::string& text, Poco::JSON::Object::Ptr& object)
{
    try {
        // The assignment happens only after the parser has returned, so an exception leaves the
        // caller's pointer untouched.
        object = service_library::parseJsonRootObject(text);
        return true;
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(
            exception, "Reading generic JSON buffer failed. Buffer: {}", internals::describeUnparsedText(text));
        return false;
    }
}

fundamentals::Optional<Poco::JSON::Object> parseObject(const std::string& text)
{
    Poco::JSON::Object::Ptr object;
    // A null pointer after a successful parse counts as a failure too, so the dereference below
    // never meets one.
    if (!tryParseObject(text, object) || object.isNull()) {
        return {};
    }
    return fundamentals::Optional<Poco::JSON::Object>(*object);
}

fundamentals::Optional<Poco::JSON::Object> parseObject(const QByteArray& text)
{
    return parseObject(text.toStdString());
}

fundamentals::Optional<Poco::JSON::Object> parseObjectQuietly(const QByteArray& text)
{
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(text.toStdString());
        // An array or a bare value at the root parses without an exception, so the type is tested
        // before the extract; the text [1] ends in the empty result.
        if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
            const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
            if (!object.isNull()) {
                return fundamentals::Optional<Poco::JSON::Object>(*object);
            }
        }
    } catch (const std::exception&) {
        // Not JSON: these answers are expected to fail at times, and the empty result says so.
    }
    return {};
}

} // namespace zel::json
