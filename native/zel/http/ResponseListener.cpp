/*
 * Names the listener's error types by specialising the strong-enumeration name lookup.
 */
#include "zel/http/ResponseListener.h"

namespace zel::fundamentals {

template <>
std::string toValueName<http::ResponseListener::ErrorType>(http::ResponseListener::ErrorType value)
{
    using ErrorType = http::ResponseListener::ErrorType;
    // With no default label, the compiler can warn when a new enumerator has no name here.
    switch (value) {
    case ErrorType::Timeout:
        return "Timeout";
    case ErrorType::HostNotFound:
        return "HostNotFound";
    case ErrorType::Other:
        return "Other";
    case ErrorType::NotAuthorizedError:
        return "NotAuthorizedError";
    case ErrorType::ServerProblemError:
        return "ServerProblemError";
    case ErrorType::ConnectionProblemError:
        return "ConnectionProblemError";
    case ErrorType::RetriesCountReached:
        return "RetriesCountReached";
    case ErrorType::BrokenDueToPauseOrAbort:
        return "BrokenDueToPauseOrAbort";
    }
    // Reached only by a value outside the enumerators, such as 8 cast to the type.
    throwUnrecognisedConversion("ResponseListener::ErrorType", toUnderlying(value));
}

} // namespace zel::fundamentals
