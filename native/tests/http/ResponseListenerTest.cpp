/*
 * Pins the text forms of ResponseListener::ErrorType and the way the fake request sender treats
 * its listeners. In the sender tests a request is either answered by a responder as it is sent or
 * stays pending until answer picks it by its index. A recording listener keeps the outcome, with
 * its request and its response or error, and the order of the started, success and error events. A
 * request aborted before its start ends with an error and without a started event.
 */
#include "zel/http/ResponseListener.h"

#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"

#include "tests/support/http/FakeRequestSender.h"
#include "tests/support/http/RecordingResponseListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace zel::http {
namespace {

using test_support::FakeAnswer;
using test_support::FakeRequestSender;
using test_support::RecordingResponseListener;
using ErrorType = ResponseListener::ErrorType;
using Event = RecordingResponseListener::Event;

// No path is set, since the sender tests compare ids, headers and events only.
HttpRequest getRequest()
{
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::High);
    request.method = HttpMethod::Get;
    request.endpoint = ServiceEndpoint{Scheme::Https, "rewards.example.com", std::uint16_t{443}};
    return request;
}

HttpResponse responseWith(HttpStatusCode status)
{
    HttpResponse response;
    response.status = status;
    return response;
}

TEST(ResponseListenerTest, errorTypesUseTheEnumerationText)
{
    // The letter picks the form: f gives number and name, r the bare number, n the name, and no
    // letter gives the name too.
    EXPECT_EQ(fmt::format("{:f}", ErrorType::BrokenDueToPauseOrAbort), "7 (BrokenDueToPauseOrAbort)");
    EXPECT_EQ(fmt::format("{}", ErrorType::Timeout), "Timeout");
    EXPECT_EQ(fmt::format("{:r}", ErrorType::HostNotFound), "1");
    EXPECT_EQ(fmt::format("{:n}", ErrorType::RetriesCountReached), "RetriesCountReached");
    // Without descriptions the letter d gives the name.
    EXPECT_EQ(fmt::format("{:d}", ErrorType::Timeout), "Timeout");
    // The format string goes through fmt::runtime because a literal with an unknown letter could
    // be rejected at compile time, before there is anything to throw.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), ErrorType::Other), fmt::format_error);
    // The value 8 has no enumerator, and formatting it throws instead of printing a number. The
    // try block is there to compare the message; ADD_FAILURE catches the case of no exception.
    try {
        (void)fmt::format("{}", static_cast<ErrorType>(8));
        ADD_FAILURE() << "no conversion error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type ResponseListener::ErrorType(8) to its weak type "
            "mapping.");
    }
}

// The shared fakes behave as the client does toward its listeners, so that tests of the code
// that sends requests can rely on them.
TEST(FakeRequestSenderTest, anErrorStatusIsStillASuccessForTheListener)
{
    FakeRequestSender sender;
    // The responder answers within send, so the outcome can be read right afterwards without
    // waiting.
    sender.setResponder([](const HttpRequest&) { return FakeAnswer::success(responseWith(HttpStatusCode::NotFound)); });
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = getRequest();
    sender.send(request, listener);

    ASSERT_EQ(listener->outcomes().size(), 1U);
    const auto outcome = listener->outcomes().front();
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.response.value().status, fundamentals::Optional<HttpStatusCode>(HttpStatusCode::NotFound));
    // The responder's answer has no id set; the sender fills in that of the request.
    EXPECT_EQ(outcome.response.value().requestId, request.requestId);
    EXPECT_EQ(outcome.request.requestId, request.requestId);
    EXPECT_EQ(listener->events(), (std::vector<Event>{Event::Started, Event::Success}));
}

TEST(FakeRequestSenderTest, aRequestAbortedThroughTheCallersCopyEndsBrokenWithoutStarting)
{
    FakeRequestSender sender;
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = getRequest();
    // Without a responder the request stays pending, and the test answers it by hand below; the
    // delay is just noted.
    sender.sendAfter(std::chrono::milliseconds(250), request, listener);
    // Copies of a request share one processing state, so this abort also reaches the copy that the
    // sender holds. The success given next is therefore turned into an error.
    request.processingState->abort();
    sender.answer(0, FakeAnswer::success(responseWith(HttpStatusCode::Ok)));

    ASSERT_EQ(listener->outcomes().size(), 1U);
    EXPECT_EQ(
        listener->outcomes().front().error, fundamentals::Optional<ErrorType>(ErrorType::BrokenDueToPauseOrAbort));
    EXPECT_EQ(listener->events(), (std::vector<Event>{Event::Error}));
    EXPECT_EQ(sender.sent().front().delay, std::chrono::milliseconds(250));
    // A request can be answered once; a second answer to the same index throws.
    EXPECT_THROW(sender.answer(0, FakeAnswer::success(HttpResponse())), std::logic_error);
}

TEST(FakeRequestSenderTest, providersAddHeadersToTheSendersCopyAndAbortRefusesLaterRequests)
{
    FakeRequestSender sender;
    sender.addHeadersProvider([] { return std::unordered_map<std::string, std::string>{{"X-Session", "s1"}}; });
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = getRequest();
    sender.sendAt(std::chrono::steady_clock::time_point(std::chrono::seconds(5)), request, listener);
    // Header names are looked up without regard to case: 'X-Session' is found as 'x-session'. A
    // header that is not there reads as an empty text, as the caller's own request shows.
    EXPECT_EQ(sender.sent().front().request.header("x-session"), "s1");
    EXPECT_EQ(request.header("x-session"), "");
    EXPECT_EQ(sender.sent().front().timing, test_support::SentRequest::Timing::At);

    sender.abort();
    HttpRequest later = getRequest();
    sender.send(later, listener);
    // The one outcome belongs to the later request, so abort left the request that was already
    // pending without an outcome.
    ASSERT_EQ(listener->outcomes().size(), 1U);
    EXPECT_EQ(listener->outcomes().front().request.requestId, later.requestId);
    EXPECT_EQ(
        listener->outcomes().front().error, fundamentals::Optional<ErrorType>(ErrorType::BrokenDueToPauseOrAbort));
}

TEST(FakeRequestSenderTest, requestsSentOnAnotherThreadAreAwaitedAndAnsweredWithAnError)
{
    FakeRequestSender sender;
    auto listener = std::make_shared<RecordingResponseListener>();
    std::thread caller([&sender, listener] {
        HttpRequest request = getRequest();
        sender.send(request, listener);
    });
    // Index 0 does not exist until the other thread has sent its request, so the answer must wait
    // for it.
    ASSERT_TRUE(sender.waitForSent(1));
    sender.answer(0, FakeAnswer::error(ErrorType::HostNotFound));
    caller.join();
    ASSERT_TRUE(listener->waitForOutcomes(1));
    EXPECT_EQ(listener->outcomes().front().error, fundamentals::Optional<ErrorType>(ErrorType::HostNotFound));
    EXPECT_FALSE(listener->outcomes().front().response.hasValue());
    // The test never calls onStarted; the sender itself reports the start before it passes on the
    // error.
    EXPECT_EQ(listener->events(), (std::vector<Event>{Event::Started, Event::Error}));
}

} // namespace
} // namespace zel::http
