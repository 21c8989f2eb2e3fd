#pragma once

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/HttpStatusCode.h"

#include <string>

namespace zel::http::synchronous_request {

// A finished blocking request whose status is not the one the caller expects. The message is
// "<message> (HTTP <status>)", the status in its full text form or "<NULL>" when there is none.
class UnexpectedHttpStatus : public error_handling::TracedError {
public:
    // Takes the status over: a moved-from optional of the caller is left empty.
    UnexpectedHttpStatus(const std::string& message, fundamentals::Optional<HttpStatusCode>&& statusCode);

    fundamentals::Optional<HttpStatusCode> status;
};

} // namespace zel::http::synchronous_request
