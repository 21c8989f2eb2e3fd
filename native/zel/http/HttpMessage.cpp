/*
 * Looks up single headers and writes a whole header map as log text, masking each value by its
 * header's name.
 */
#include "zel/http/HttpMessage.h"

#include "zel/http/internals/ValueMasking.h"

namespace zel::http {

HttpMessage::~HttpMessage() = default;

std::string HttpMessage::header(const std::string& name) const
{
    fundamentals::Optional<std::string> value = headers.value(name);
    return value.hasValue() ? std::move(value).value() : std::string();
}

std::string headersText(const CaseInsensitiveStringMap& headers)
{
    std::string text;
    bool first = true;
    for (const auto& [name, value] : headers) {
        // The separator goes before every item but the first, so the text has no trailing line
        // break.
        if (!first) {
            text += '\n';
        }
        first = false;
        text += name;
        text += ':';
        text += internals::maskedValue(name, value);
    }
    return text;
}

} // namespace zel::http
