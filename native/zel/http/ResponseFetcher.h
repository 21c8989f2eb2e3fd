#pragma once

#include "zel/http/HttpResponse.h"

namespace zel::fundamentals {
class AbortSignal;
} // namespace zel::fundamentals

namespace zel::http {

class HttpRequest;
class RequestSender;

// Base of the components that fetch one response at a time through a blocking request. The
// abort signal and the sender are not owned and must outlive the fetcher.
class ResponseFetcher {
public:
    ResponseFetcher(const fundamentals::AbortSignal& abortSignal, RequestSender& requestSender);
    ResponseFetcher(const ResponseFetcher&) = delete;
    ResponseFetcher& operator=(const ResponseFetcher&) = delete;
    virtual ~ResponseFetcher();

    // Up to five attempts. An empty response when the abort signal is raised, whatever the
    // result; throws ResponseFetcherError for any other result than success. Blocks the calling
    // thread.
    [[nodiscard]] HttpResponse fetch(HttpRequest& request);

private:
    const fundamentals::AbortSignal& m_abortSignal;
    RequestSender& m_requestSender;
};

} // namespace zel::http
