/*
 * Turns the request enumerations and the accepted-encodings bit set into text. Each switch has no
 * default and returns from every case, so a value outside the enumeration falls out of the switch
 * into the conversion error below it. acceptedEncodingsText takes its words from the
 * ContentEncoding names specialised at the end.
 */
#include "zel/http/HttpEnumerations.h"

namespace zel::http {

std::string_view toText(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Unknown:
        return "Unknown";
    case HttpMethod::Get:
        return "Get";
    case HttpMethod::Head:
        return "Head";
    case HttpMethod::Post:
        return "Post";
    case HttpMethod::Put:
        return "Put";
    case HttpMethod::Delete:
        return "Delete";
    }
    fundamentals::throwUnrecognisedConversion("zel::http::HttpMethod", fundamentals::toUnderlying(method));
}

std::string_view toText(HttpVersion version)
{
    switch (version) {
    case HttpVersion::Http10:
        return "1.0";
    case HttpVersion::Http11:
        return "1.1";
    }
    fundamentals::throwUnrecognisedConversion("zel::http::HttpVersion", fundamentals::toUnderlying(version));
}

std::string acceptedEncodingsText(std::uint32_t acceptedEncodings)
{
    // Identity has no bit for the loop to find, so the empty set needs its own answer.
    if (acceptedEncodings == 0) {
        return fundamentals::toValueName(ContentEncoding::Identity);
    }
    std::string text;
    for (const ContentEncoding encoding : {ContentEncoding::Gzip, ContentEncoding::Deflate}) {
        if ((acceptedEncodings & fundamentals::toUnderlying(encoding)) != 0) {
            // The separator goes in only once a name is there: 3 gives "gzip, deflate", 2 gives
            // just "deflate".
            text += text.empty() ? "" : ", ";
            text += fundamentals::toValueName(encoding);
        }
    }
    return text;
}

} // namespace zel::http

namespace zel::fundamentals {

template <>
std::string toValueName<http::ContentEncoding>(http::ContentEncoding value)
{
    switch (value) {
    case http::ContentEncoding::Identity:
        return "identity";
    case http::ContentEncoding::Gzip:
        return "gzip";
    case http::ContentEncoding::Deflate:
        return "deflate";
    }
    throwUnrecognisedConversion("zel::http::ContentEncoding", toUnderlying(value));
}

} // namespace zel::fundamentals
