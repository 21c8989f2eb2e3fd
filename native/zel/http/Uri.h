#pragma once

#include "zel/http/CaseInsensitiveStringMap.h"
#include "zel/http/ServiceEndpoint.h"

#include <QtCore/QString>

#include <fmt/format.h>

#include <string>

class QUrl;

namespace zel::http {

// A URL taken apart into what a request needs.
class Uri {
public:
    // Callers that hold a text make the QUrl from it in tolerant mode first. Throws UriError for
    // a URL that is not valid, a scheme not in Scheme, or a missing host (allowed for "file").
    explicit Uri(const QUrl& url);

    ServiceEndpoint endpoint;
    // Percent-encoded, without its leading "/".
    QString path;
    // Decoded, in the order of the URL for equal keys; the query text encodes them once again.
    CaseInsensitiveStringMap query;
};

// "endpoint/path?query"; the masked form shortens sensitive query values.
[[nodiscard]] std::string toText(const Uri& uri);
[[nodiscard]] std::string toMaskedText(const Uri& uri);

} // namespace zel::http

// "{}" the URI text, "{:o}" the masked URI text.
template <>
struct fmt::formatter<zel::http::Uri> : fmt::formatter<zel::http::CaseInsensitiveStringMap> {
    template <typename FormatContext>
    auto format(const zel::http::Uri& uri, FormatContext& context) const -> decltype(context.out())
    {
        const std::string text = masked ? zel::http::toMaskedText(uri) : zel::http::toText(uri);
        return std::copy(text.begin(), text.end(), context.out());
    }
};
