#pragma once

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/HttpStatusCode.h"

#include <QtCore/QString>

namespace zel::http {

// A fetch that did not succeed. The message names the request's path and the response's status
// code, or nothing where there was no status.
class ResponseFetcherError : public error_handling::TracedError {
public:
    ResponseFetcherError(const QString& path, const fundamentals::Optional<HttpStatusCode>& status);
};

} // namespace zel::http
