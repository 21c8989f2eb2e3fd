#pragma once

#include "zel/etags_caching/ETag.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/ResponseListener.h"

#include <QtCore/QByteArray>
#include <QtCore/QMetaType>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class QNetworkReply;

namespace zel::http::internals {

// One request in flight with everything gathered while it runs. A value: each copy is used by
// one thread at a time; copies share the listener and the request's processing state.
class RequestContext {
public:
    // An empty request, for Qt's meta-type machinery.
    RequestContext();
    RequestContext(HttpRequest request, std::shared_ptr<ResponseListener> listener);
    RequestContext(const RequestContext&) = default;
    RequestContext& operator=(const RequestContext&) = default;
    // The source's optional members and texts become empty.
    RequestContext(RequestContext&& other) noexcept;
    RequestContext& operator=(RequestContext&& other) noexcept;
    ~RequestContext();

    // Both URL texts from the current request (after a redirect).
    void updateUrlTexts();

    // Copies the outcome of a finished reply: status and body (only with an HTTP status), the
    // error of a network failure, the headers; logs the reply and a JSON body on "HttpTraffic".
    void fillFromReply(const QByteArray& body, const QNetworkReply& reply, bool processorRunning);

    // After a reply: stores a new entity tag, or answers a 304 from the stored body. Only with an
    // ETag database suffix, for a GET that asked for caching. Database failures are logged.
    void storeETag(const QNetworkReply& reply, const fundamentals::Optional<std::string>& eTagDbSuffix);

    // Inside an exception handler: the exception becomes the error unless one is set already.
    void recordException(const std::exception& exception, bool processorRunning);

    HttpRequest request;
    HttpResponse response;
    std::shared_ptr<ResponseListener> listener;
    fundamentals::Optional<ResponseListener::ErrorType> error;
    // "{:u}" of the request; the ETag record's hash is taken from it.
    std::string urlText;
    // "{:uo}": the form every log line uses.
    std::string logUrlText;
    fundamentals::Optional<etags_caching::ETag> eTag;
    // Steady clock, nanoseconds; set when the request is sent.
    fundamentals::Optional<std::int64_t> sendTime;
};

// The error type of a Qt network error code; codes without a mapping are logged and give Other.
[[nodiscard]] ResponseListener::ErrorType determineListenerErrorType(int networkError, bool processorRunning);

// Inside a handler of an exception: logs it and answers Other, or BrokenDueToPauseOrAbort once the
// processor is being stopped.
[[nodiscard]] ResponseListener::ErrorType determineResponseErrorType(bool processorRunning);

} // namespace zel::http::internals

Q_DECLARE_METATYPE(zel::http::internals::RequestContext)
