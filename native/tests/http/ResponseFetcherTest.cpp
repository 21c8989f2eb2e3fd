/*
 * Checks how the fetcher base class turns the end of a request into a return value or an
 * exception, with a fake sender in place of the network. A success gives back the response, an
 * abort gives an empty one, and a failure throws a ResponseFetcherError that names the path and
 * the status code, if there is one. The text of UnexpectedHttpStatus and the hand-over of its
 * status are checked as well. A responder has to be set before fetch is called, since it answers
 * as the request is sent.
 */
#include "zel/http/ResponseFetcher.h"

#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/ResponseFetcherError.h"
#include "zel/http/UnexpectedHttpStatus.h"

#include "tests/support/http/FakeRequestSender.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zel::http {
namespace {

using fundamentals::AbortReason;
using fundamentals::AbortSignal;
using fundamentals::Optional;
using test_support::FakeAnswer;
using test_support::FakeRequestSender;
using ErrorType = ResponseListener::ErrorType;

// As the metrics API: a component that fetches through the base class.
class EventsFetcher : public ResponseFetcher {
public:
    using ResponseFetcher::ResponseFetcher;
};

HttpRequest eventsRequest()
{
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Low);
    request.method = HttpMethod::Post;
    request.endpoint = ServiceEndpoint{Scheme::Https, "telemetry.example.com", std::uint16_t{443}};
    request.path = "clients/launcher/events";
    return request;
}

// The responder keeps its own copy of the answer and gives it to each request sent, until another
// call replaces it.
void answerWith(FakeRequestSender& sender, FakeAnswer answer)
{
    sender.setResponder([answer = std::move(answer)](const HttpRequest&) { return Optional<FakeAnswer>(answer); });
}

// Gives "no error" when fetch returns normally, so a missing exception shows up as a plain text
// mismatch. Exceptions of other types pass through.
std::string messageOfFetch(EventsFetcher& fetcher)
{
    HttpRequest request = eventsRequest();
    try {
        (void)fetcher.fetch(request);
    } catch (const ResponseFetcherError& error) {
        return error.message();
    }
    return "no error";
}

TEST(ResponseFetcherTest, aSuccessGivesTheResponseWhateverItsStatus)
{
    FakeRequestSender sender;
    AbortSignal abortSignal;
    EventsFetcher fetcher(abortSignal, sender);
    HttpResponse answered;
    answered.status = HttpStatusCode::Accepted;
    answered.body = "{}";
    answerWith(sender, FakeAnswer::success(answered));
    HttpRequest request = eventsRequest();

    const HttpResponse response = fetcher.fetch(request);

    EXPECT_EQ(response.status, Optional<HttpStatusCode>(HttpStatusCode::Accepted));
    EXPECT_EQ(response.body, QByteArray("{}"));
    // The prepared answer had no id set; the response that comes back carries the id of the
    // request.
    EXPECT_EQ(response.requestId, request.requestId);
}

TEST(ResponseFetcherTest, anAbortGivesAnEmptyResponseAndNoError)
{
    FakeRequestSender sender;
    AbortSignal abortSignal;
    abortSignal.abort(AbortReason::ClientShutdown);
    EventsFetcher fetcher(abortSignal, sender);
    HttpRequest request = eventsRequest();

    HttpResponse response;
    EXPECT_NO_THROW(response = fetcher.fetch(request));

    EXPECT_FALSE(response.status.hasValue());
    // Nothing was sent, so the response keeps the id 0 of a default one and does not take the
    // request's.
    EXPECT_EQ(response.requestId, 0u);
    EXPECT_EQ(sender.sentCount(), 0u);
}

TEST(ResponseFetcherTest, aFailureNamesThePathAndTheStatusCode)
{
    FakeRequestSender sender;
    AbortSignal abortSignal;
    EventsFetcher fetcher(abortSignal, sender);

    answerWith(sender, FakeAnswer::error(ErrorType::HostNotFound));
    // No response came with this error, so the place for the status before the final full stop
    // stays empty.
    EXPECT_EQ(messageOfFetch(fetcher), "Failed performing request 'clients/launcher/events'. Error: .");

    HttpResponse failed;
    failed.status = HttpStatusCode::InternalServerError;
    answerWith(sender, FakeAnswer::error(ErrorType::ServerProblemError, failed));
    EXPECT_EQ(messageOfFetch(fetcher), "Failed performing request 'clients/launcher/events'. Error: 500.");
    // Failures other than a timeout are not retried.
    EXPECT_EQ(sender.sentCount(), 2u);
}

TEST(UnexpectedHttpStatusTest, theMessageEndsWithTheStatusAndTheStatusIsTakenOver)
{
    const synchronous_request::UnexpectedHttpStatus without("Metrics rejected", Optional<HttpStatusCode>());
    EXPECT_EQ(without.message(), "Metrics rejected (HTTP <NULL>)");
    EXPECT_FALSE(without.status.hasValue());

    Optional<HttpStatusCode> status = HttpStatusCode::NotFound;
    const synchronous_request::UnexpectedHttpStatus with("Metrics rejected", std::move(status));
    EXPECT_EQ(with.message(), "Metrics rejected (HTTP 404 - Not Found)");
    EXPECT_EQ(with.status, Optional<HttpStatusCode>(HttpStatusCode::NotFound));
    // The constructor leaves the caller's Optional empty, which a moved-from std::optional would
    // not be.
    EXPECT_FALSE(status.hasValue()); // NOLINT(bugprone-use-after-move): the hand-over is what is tested
}

} // namespace
} // namespace zel::http
