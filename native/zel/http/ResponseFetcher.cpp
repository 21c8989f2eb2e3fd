/*
 * Turns a blocking request into a returned response or an exception, with one abort signal and one
 * sender shared by all fetches of an object.
 */
#include "zel/http/ResponseFetcher.h"

#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/ResponseFetcherError.h"
#include "zel/http/SynchronousRequest.h"

namespace zel::http {

ResponseFetcher::ResponseFetcher(const fundamentals::AbortSignal& abortSignal, RequestSender& requestSender)
    : m_abortSignal(abortSignal)
    , m_requestSender(requestSender)
{
}

ResponseFetcher::~ResponseFetcher() = default;

HttpResponse ResponseFetcher::fetch(HttpRequest& request)
{
    using synchronous_request::RequestState;
    HttpResponse response;
    const RequestState result = synchronous_request::perform(
        m_requestSender, request, response, static_cast<int>(synchronous_request::RetryMode::Standard), m_abortSignal);
    // Tested before the result, because an aborted request can come back as Failed and would throw
    // below; a response that did arrive is dropped too.
    if (m_abortSignal.isAborted()) {
        return HttpResponse();
    }
    if (result != RequestState::Succeeded) {
        throw ResponseFetcherError(request.path, response.status);
    }
    return response;
}

} // namespace zel::http
