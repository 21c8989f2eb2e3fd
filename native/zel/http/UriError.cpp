/*
 * Composes the message around the rejected text and keeps that text.
 */
#include "zel/http/UriError.h"

namespace zel::http {

UriError::UriError(const std::string& uri, const std::string& reason)
    : TracedError("There is an error within the URI(" + uri + "). " + reason)
    , m_uri(uri)
{
}

} // namespace zel::http
