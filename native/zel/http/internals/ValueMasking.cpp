/*
 * Shortens secret values in form bodies, URL queries inside free text and JSON bodies, so that
 * they can be logged. One set of key names decides what is secret for all of these forms. Text
 * with queries is cut into query parts that go through the form-field path, while JSON is parsed,
 * changed in place as a tree and written out again. The functions share no state but the constant
 * key set.
 */
#include "zel/http/internals/ValueMasking.h"

#include "zel/fundamentals/text/StringUtilities.h"

#include <QtCore/QByteArray>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <sstream>
#include <string_view>
#include <unordered_set>

namespace zel::http::internals {
namespace {

// Entries must be in lower case: isSensitiveKey lowers the key before the lookup, so an entry with
// a capital letter would never match.
const std::unordered_set<std::string>& sensitiveKeys()
{
    // Built once, on first use; only read afterwards.
    static const std::unordered_set<std::string> keys = {
        "authorization",
        "refresh_token",
        "access_token",
        "accesstoken",
        "token",
        "_token",
        "hw_token",
        "email",
        "client_secret",
        "client_id",
        "password",
        "login",
        "loginuser",
        "user_id_token",
        "code",
        "login_token",
        // Other spellings a service may use for its tokens.
        "refreshtoken",
        "idtoken",
        "auth_token",
        // Names that the programs themselves send or receive with secrets in them.
        "id_token",
        "session_id",
        "device_code",
        "user_code",
        "platform_token",
        "vhz_platform_token",
        "exchange_code",
        "ticket",
        "cookie",
        "set-cookie",
        "client_assertion",
    };
    return keys;
}

std::string jsonText(const Poco::Dynamic::Var& value)
{
    std::ostringstream stream;
    Poco::JSON::Stringifier::condense(value, stream);
    return stream.str();
}

// Declared ahead because objects and arrays can nest in each other, so the two functions call one
// another.
void maskMembers(const Poco::Dynamic::Var& value);

void maskObjectMembers(Poco::JSON::Object& object)
{
    // getNames returns a list of its own, so setting members inside the loop does not disturb the
    // iteration.
    for (const std::string& name : object.getNames()) {
        const Poco::Dynamic::Var member = object.get(name);
        if (!isSensitiveKey(name)) {
            maskMembers(member);
        } else if (member.isString()) {
            object.set(name, fundamentals::abbreviateMiddle(member.extract<std::string>()));
        } else if (!member.isEmpty()) {
            // A number, bool, object or array under a sensitive name is replaced by a string:
            // {"code": {"a": 1}} gets the shortened form of the text {"a":1} as its value. A null
            // stays null, having nothing to hide.
            object.set(name, fundamentals::abbreviateMiddle(jsonText(member)));
        }
    }
}

// Objects are held by pointer, so masking a nested one changes it where it stands.
void maskMembers(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        Poco::JSON::Object::Ptr object = value.extract<Poco::JSON::Object::Ptr>();
        maskObjectMembers(*object);
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const Poco::JSON::Array::Ptr array = value.extract<Poco::JSON::Array::Ptr>();
        // Elements have no names of their own, so plain values in an array stay as they are; only
        // objects and arrays inside it are searched further.
        for (std::size_t index = 0; index < array->size(); ++index) {
            maskMembers(array->get(static_cast<unsigned int>(index)));
        }
    }
}

} // namespace

bool isSensitiveKey(const std::string& key)
{
    return sensitiveKeys().contains(fundamentals::toLower(key));
}

std::string maskedValue(const std::string& key, const std::string& value)
{
    return isSensitiveKey(key) ? fundamentals::abbreviateMiddle(value) : value;
}

std::string maskedFormFields(std::string_view body)
{
    std::string result;
    result.reserve(body.size());
    std::size_t fieldBegin = 0;
    // The comparison includes the end of the body, so an empty last field gets its own round: for
    // "a=1&" the second round starts at 4, appends nothing and ends the loop.
    while (fieldBegin <= body.size()) {
        const std::size_t fieldEnd = std::min(body.find('&', fieldBegin), body.size());
        const std::string_view field = body.substr(fieldBegin, fieldEnd - fieldBegin);
        // Only the first "=" splits the field, so "token=ab=cd" has the value "ab=cd" and all of
        // it is shortened.
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            result.append(field);
        } else {
            const std::string_view name = field.substr(0, equals);
            // A name may arrive percent-encoded ("pass%77ord"); it is matched as the server reads it.
            QByteArray decodedName(name.data(), static_cast<int>(name.size()));
            // Plus signs become spaces before percent-decoding; the other way round, a "%2B" that
            // stands for a real plus would turn into a space too. The decoded name serves only for
            // the lookup, and the output keeps the name as it arrived.
            decodedName.replace('+', ' ');
            decodedName = QByteArray::fromPercentEncoding(decodedName);
            result.append(field.substr(0, equals + 1));
            result.append(maskedValue(decodedName.toStdString(), std::string(field.substr(equals + 1))));
        }
        if (fieldEnd < body.size()) {
            result += '&';
        }
        fieldBegin = fieldEnd + 1;
    }
    return result;
}

std::string maskedQueriesInText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t question = text.find('?', position);
        if (question == std::string_view::npos) {
            result.append(text.substr(position));
            break;
        }
        // The query runs to the next white space or quote, where a message goes on after the URL.
        const std::size_t queryEnd = std::min(text.find_first_of(" \t\r\n'\"", question + 1), text.size());
        result.append(text.substr(position, question + 1 - position));
        result.append(maskedFormFields(text.substr(question + 1, queryEnd - question - 1)));
        // The white space or quote that ended the query is copied by the next round. In "GET
        // /a?token=x failed", the first round writes up to the masked "x" and the second writes "
        // failed".
        position = queryEnd;
    }
    return result;
}

std::string maskedJsonText(std::string_view body)
{
    try {
        // The argument makes the parser keep the members in the order of the text, so the logged
        // body lines up with the one sent or received.
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(true));
        const Poco::Dynamic::Var document = parser.parse(std::string(body));
        maskMembers(document);
        return jsonText(document);
    } catch (const std::exception&) {
        // Not JSON (or nested deeper than the parser goes).
        return fundamentals::abbreviateMiddle(std::string(body));
    }
}

bool isJsonContentType(std::string_view contentType)
{
    return fundamentals::startsWithIgnoreCase(contentType, "application/json");
}

} // namespace zel::http::internals
