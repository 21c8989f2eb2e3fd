/*
 * Takes a QUrl apart into endpoint, path and query, and joins the parts to text again. The
 * constructor settles the scheme first, since the host check and the port both depend on it.
 */
#include "zel/http/Uri.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/http/UriError.h"
#include "zel/logging/Logging.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace zel::http {
namespace {

fundamentals::Optional<std::uint16_t> portOf(const QUrl& url, Scheme scheme)
{
    if (scheme == Scheme::File || scheme == Scheme::ZelLauncher) {
        return {};
    }
    try {
        // A port in the URL wins over the scheme's default.
        return static_cast<std::uint16_t>(url.port(defaultPort(scheme)));
    } catch (const UriError&) {
        logging::logWarning("No default port found for scheme '{}'.", scheme);
    }
    // defaultPort is evaluated even when the URL names a port, so after its exception that port is
    // picked up here. QUrl gives -1 for none.
    if (url.port() > 0) {
        return static_cast<std::uint16_t>(url.port());
    }
    return {};
}

} // namespace

Uri::Uri(const QUrl& url)
{
    if (!url.isValid()) {
        throw UriError(url.toString().toStdString(), "Failed to identify the string as a URL.");
    }
    endpoint.scheme = schemeFromText(url.scheme().toStdString());
    endpoint.host = url.host(QUrl::FullyDecoded).toStdString();
    if (endpoint.host.empty() && endpoint.scheme != Scheme::File) {
        throw UriError(url.toString().toStdString(), "URL is missing the domain");
    }
    endpoint.port = portOf(url, endpoint.scheme);
    // "/a/b" becomes "a/b"; an empty path stays empty.
    path = url.path(QUrl::FullyEncoded).mid(1);
    const QUrlQuery urlQuery(url);
    for (const auto& [key, value] : urlQuery.queryItems(QUrl::FullyDecoded)) {
        query.add(key.toStdString(), value.toStdString());
    }
}

std::string toText(const Uri& uri)
{
    return fmt::format("{}/{}{}", uri.endpoint, uri.path, uri.query);
}

std::string toMaskedText(const Uri& uri)
{
    return fmt::format("{}/{}{:o}", uri.endpoint, uri.path, uri.query);
}

} // namespace zel::http
