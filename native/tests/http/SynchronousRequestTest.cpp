/*
 * Runs the blocking request loop against a fake sender, a fake clock and a sleep function that
 * moves the clock instead of waiting. The loop sends, polls in steps of 100 ms until the outcome
 * or the timeout, and backs off before a retry; during a pause it polls in steps of 2 seconds.
 * After each sleep the onSleep hook can play the outside world: it starts requests, answers them,
 * or sets the abort and pause signals. The recorded sleeps, send times and log lines then show
 * which way the loop went.
 */
#include "zel/http/SynchronousRequest.h"

#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/threads/UiThread.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/http/FakeRequestSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zel::http::synchronous_request {
namespace {

using namespace std::chrono_literals;
using fundamentals::AbortReason;
using fundamentals::AbortSignal;
using fundamentals::PauseSignal;
using test_support::FakeAnswer;
using test_support::FakeRequestSender;
using test_support::FakeSteadyClock;
using ErrorType = ResponseListener::ErrorType;

// The timeout counts in tests that leave a request unanswered; 0s means that there is no limit.
HttpRequest getRequest(std::chrono::seconds timeout = 10s)
{
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
    request.method = HttpMethod::Get;
    request.endpoint = ServiceEndpoint{Scheme::Https, "accounts.example.com", std::uint16_t{443}};
    request.path = "users/me";
    request.timeout = timeout;
    return request;
}

HttpResponse responseWith(HttpStatusCode status, const QByteArray& body = {})
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.replace("Content-Type", "application/json");
    return response;
}

bool contains(const std::vector<std::string>& lines, const std::string& fragment)
{
    for (const std::string& line : lines) {
        if (line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Drives perform on the test's thread: every poll step moves the fake clock on by its interval
// and then runs the test's hook, which plays the client (starting, answering, aborting).
class SynchronousRequestTest : public ::testing::Test {
protected:
    // The back-off and pause lines go to HttpTraffic, which is configured here so that trafficLog
    // receives them; the destructor clears the setting again.
    SynchronousRequestTest() { logging::setConfiguredLoggers({{"HttpTraffic", 8}}); }
    ~SynchronousRequestTest() override { logging::setConfiguredLoggers({}); }

    RequestState run(HttpRequest& request, HttpResponse& response, int retryMode)
    {
        return internals::perform(sender, request, response, retryMode, abortSignal, pauseSignal, clock,
            [this](std::chrono::milliseconds interval) {
                // The order matters: the clock has already moved when the hook runs, so a hook
                // that reads clock.now() sees the time after the step just slept.
                sleeps.push_back(interval);
                clock.advance(interval);
                // Tests whose responder answers at once need no hook, as the loop may never sleep.
                if (onSleep) {
                    onSleep();
                }
            });
    }

    // For tests that look at the state only; the response is dropped.
    RequestState run(HttpRequest& request, RetryMode retryMode = RetryMode::Single)
    {
        HttpResponse response;
        return run(request, response, static_cast<int>(retryMode));
    }

    // Records the clock at every send, so that the gaps between attempts can be read.
    void recordSendTimes()
    {
        // The empty result leaves the request pending, so each attempt that is recorded here runs
        // into its timeout unless the test answers it.
        sender.setResponder([this](const HttpRequest&) -> fundamentals::Optional<FakeAnswer> {
            sendTimes.push_back(clock.now());
            return {};
        });
    }

    // Starts every request sent since the last call, as the client does once it performs it.
    void startNewRequests()
    {
        // Safe to repeat at every poll: started remembers how far the last call came, so each
        // listener gets onStarted once, and a retry sent in the meantime is picked up by the next
        // call.
        const auto sent = sender.sent();
        for (; started < sent.size(); ++started) {
            sent[started].listener->onStarted();
        }
    }

    [[nodiscard]] std::size_t sleepsOf(std::chrono::milliseconds interval) const
    {
        return static_cast<std::size_t>(std::count(sleeps.begin(), sleeps.end(), interval));
    }

    FakeRequestSender sender;
    FakeSteadyClock clock;
    AbortSignal abortSignal;
    PauseSignal pauseSignal;
    // Each sleep the loop asked for, in order. Its length tells a poll or back-off step of 100 ms
    // from a pause step of 2000 ms.
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<FakeSteadyClock::time_point> sendTimes;
    std::function<void()> onSleep;
    // The number of entries of sender.sent() whose listener has been started; it only grows.
    std::size_t started = 0;
    test_support::DefaultLoggerCapture defaultLog;
    test_support::LogCapture trafficLog{"HttpTraffic"};
};

TEST(RetryModeTest, eachModeGivesItsAttemptsAndAnyOtherValueOne)
{
    struct Case {
        int mode;
        int attempts;
    };
    // The mode is a plain int, so a value without a meaning can get this far; it still gives one
    // attempt, never zero.
    const std::vector<Case> cases = {{0, 1}, {1, 5}, {2, 10}, {3, 1}, {7, 1}, {-1, 1}};
    for (const Case& each : cases) {
        EXPECT_EQ(attemptCount(each.mode), each.attempts) << each.mode;
    }
}

TEST(RequestStateTest, statesHaveTheirNames)
{
    EXPECT_EQ(fmt::format("{}", RequestState::NotStarted), "NotStarted");
    EXPECT_EQ(fmt::format("{:f}", RequestState::Failed), "3 (Failed)");
}

TEST_F(SynchronousRequestTest, aFirstAttemptThatSucceedsGivesTheClientsRequestAndTheResponseWithTheRequestId)
{
    sender.addHeadersProvider([] { return std::unordered_map<std::string, std::string>{{"X-Added", "yes"}}; });
    HttpResponse answered = responseWith(HttpStatusCode::Ok, R"({"id":1})");
    answered.requestId = 999; // the response carries the request's id whatever the client wrote
    sender.setResponder(
        [&](const HttpRequest&) { return fundamentals::Optional<FakeAnswer>(FakeAnswer::success(answered)); });
    HttpRequest request = getRequest();
    // Taken before the call because run writes into the request, and the id and processing state
    // are compared afterwards.
    const HttpRequest callersCopy = request;
    HttpResponse response = responseWith(HttpStatusCode::Gone); // reset at the start

    EXPECT_EQ(run(request, response, static_cast<int>(RetryMode::Standard)), RequestState::Succeeded);

    EXPECT_EQ(sender.sentCount(), 1u);
    // The sender adds the header to its own copy, so finding it here shows that the caller's
    // request was replaced by the one actually sent.
    EXPECT_EQ(request.header("X-Added"), "yes");
    EXPECT_EQ(request.requestId, callersCopy.requestId);
    // The caller's copies still share the request's processing state.
    EXPECT_EQ(request.processingState, callersCopy.processingState);
    EXPECT_EQ(response.status, fundamentals::Optional<HttpStatusCode>(HttpStatusCode::Ok));
    EXPECT_EQ(response.body, QByteArray(R"({"id":1})"));
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.requestId, request.requestId);
    // The answer was given within send, so the loop finds the outcome before its first poll.
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(SynchronousRequestTest, anErrorWithAResponseFailsAtOnceAndKeepsThatResponse)
{
    sender.setResponder([](const HttpRequest&) {
        return fundamentals::Optional<FakeAnswer>(
            FakeAnswer::error(ErrorType::ServerProblemError, responseWith(HttpStatusCode::ServiceUnavailable, "down")));
    });
    HttpRequest request = getRequest();
    HttpResponse response;

    EXPECT_EQ(run(request, response, static_cast<int>(RetryMode::Extended)), RequestState::Failed);

    // The Extended mode allows ten attempts, but an error that is not a timeout is final after the
    // first.
    EXPECT_EQ(sender.sentCount(), 1u);
    EXPECT_EQ(response.status, fundamentals::Optional<HttpStatusCode>(HttpStatusCode::ServiceUnavailable));
    EXPECT_EQ(response.body, QByteArray("down"));
    EXPECT_EQ(response.requestId, request.requestId);
}

TEST_F(SynchronousRequestTest, anAbortBeforeTheCallSendsNothingAndLeavesTheResponseEmpty)
{
    abortSignal.abort(AbortReason::ClientShutdown);
    HttpRequest request = getRequest();
    HttpResponse response = responseWith(HttpStatusCode::Ok, "old");

    EXPECT_EQ(run(request, response, static_cast<int>(RetryMode::Standard)), RequestState::Failed);

    EXPECT_EQ(sender.sentCount(), 0u);
    // The old status and body are gone: the response is reset even when nothing is sent.
    EXPECT_FALSE(response.status.hasValue());
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(response.requestId, 0u);
}

TEST_F(SynchronousRequestTest, aZeroTimeoutWaitsForTheOutcomeWithoutBound)
{
    onSleep = [this] {
        startNewRequests();
        // 6000 polls of 100 ms are 600 seconds, whereas a timeout of 10 seconds would have ended
        // the wait after about 100 polls.
        if (sleeps.size() == 6000) { // ten minutes
            sender.answer(0, FakeAnswer::success(responseWith(HttpStatusCode::Ok)));
        }
    };
    HttpRequest request = getRequest(0s);

    EXPECT_EQ(run(request), RequestState::Succeeded);
    EXPECT_EQ(sender.sentCount(), 1u);
    EXPECT_FALSE(contains(logLines(defaultLog), "exceeded"));
}

TEST_F(SynchronousRequestTest, theTimeoutCountsOnlyFromTheStart)
{
    // Held back (say, by throttling) for a minute before the client starts it; never answered.
    const auto sentAt = clock.now();
    // The hook withholds onStarted until 60 seconds have passed, and the request then stays
    // without an answer.
    onSleep = [&] {
        if (clock.now() - sentAt >= 60s) {
            startNewRequests();
        }
    };
    HttpRequest request = getRequest(10s);

    EXPECT_EQ(run(request), RequestState::Failed);

    EXPECT_EQ(sender.sentCount(), 1u);
    // 60 seconds held back plus the 10 seconds of the timeout; had the wait counted from the send,
    // it would have ended at 10.
    EXPECT_EQ(clock.now() - sentAt, 70s);
    EXPECT_TRUE(contains(logLines(defaultLog),
        "SynchronousRequest: timeout 10s exceeded (remaining attempts 0) while requesting "
        "https://accounts.example.com"));
    EXPECT_TRUE(contains(logLines(defaultLog), "/users/me. RequestId: " + std::to_string(request.requestId) + "."));
    // A single attempt has no back-off.
    EXPECT_FALSE(contains(logLines(trafficLog), "Sleeping for"));
    // Every sleep was a poll of 100 ms, with no pause step among them.
    EXPECT_EQ(sleepsOf(100ms), sleeps.size());
}

TEST_F(SynchronousRequestTest, timeoutsBackOffGeometricallyAndStopAfterTheLastAttempt)
{
    recordSendTimes();
    // Each attempt is started at its first poll, 100 ms after it was sent, and then never
    // answered.
    onSleep = [this] { startNewRequests(); };
    HttpRequest request = getRequest(10s);

    EXPECT_EQ(run(request, RetryMode::Standard), RequestState::Failed);

    ASSERT_EQ(sendTimes.size(), 5u);
    // Each gap: one poll until the start, the 10 s timeout, then the back-off.
    const std::vector<std::chrono::milliseconds> backOffs = {1000ms, 4000ms, 16000ms, 30000ms};
    // For index 1 the sum is 100 + 10000 + 4000 = 14100 ms between the second and the third send.
    // A fourfold step after 16000 ms would be 64000 ms, which is cut to 30000.
    for (std::size_t index = 0; index < backOffs.size(); ++index) {
        EXPECT_EQ(sendTimes[index + 1] - sendTimes[index], 100ms + 10s + backOffs[index]) << index;
    }
    // No back-off follows the last attempt; the call returns as soon as its timeout is over.
    EXPECT_EQ(clock.now() - sendTimes.back(), 100ms + 10s);

    const std::vector<std::string> traffic = logLines(trafficLog);
    const std::vector<std::string> expectedTraffic = {
        "Sleeping for 1000ms before retrying a synchronous request.",
        "Sleeping for 4000ms before retrying a synchronous request.",
        "Sleeping for 16000ms before retrying a synchronous request.",
        "Sleeping for 30000ms before retrying a synchronous request.",
    };
    EXPECT_EQ(traffic, expectedTraffic);
    const std::vector<std::string> lines = logLines(defaultLog);
    // The count is of attempts still to come, so the first timeout logs 4 and the fifth logs 0.
    for (int remaining = 4; remaining >= 0; --remaining) {
        EXPECT_TRUE(contains(lines, "(remaining attempts " + std::to_string(remaining) + ")")) << remaining;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Aborting session."), 5);

    // Each timed-out attempt was ended through its own processing state, never the caller's.
    for (const auto& sent : sender.sent()) {
        EXPECT_TRUE(sent.request.processingState->isAborted());
        EXPECT_NE(sent.request.processingState, request.processingState);
    }
    // If a timeout aborted the caller's state, the caller's copies would look aborted although
    // nobody had asked for it.
    EXPECT_FALSE(request.processingState->isAborted());
}

TEST_F(SynchronousRequestTest, aRetryAfterATimeoutIsNotEndedByTheAbortOfTheFirstAttempt)
{
    // The second attempt is answered as soon as the client starts it; the client refuses a
    // request whose processing state is aborted.
    onSleep = [this] {
        // The start has to come first, so that the second attempt is seen as started before it is
        // answered.
        startNewRequests();
        if (sender.sentCount() == 2) {
            const auto sent = sender.sent();
            // Answering the same request twice throws in the fake sender, hence the check.
            if (!sent[1].answered) {
                sender.answer(1, FakeAnswer::success(responseWith(HttpStatusCode::Ok, "second")));
            }
        }
    };
    HttpRequest request = getRequest(5s);
    HttpResponse response;

    EXPECT_EQ(run(request, response, static_cast<int>(RetryMode::Standard)), RequestState::Succeeded);

    EXPECT_EQ(sender.sentCount(), 2u);
    EXPECT_EQ(response.body, QByteArray("second"));
    const auto sent = sender.sent();
    // The first attempt was ended by its timeout, and its aborted state stayed its own; sharing
    // one state would have made the sender refuse the second attempt as well.
    EXPECT_TRUE(sent[0].request.processingState->isAborted());
    EXPECT_FALSE(sent[1].request.processingState->isAborted());
}

TEST_F(SynchronousRequestTest, aTimeoutErrorOfTheClientIsRetriedLikeATimedOutWait)
{
    int answers = 0;
    // The first send gets the client's own timeout error at once, so no polling comes before the
    // retry.
    sender.setResponder([&](const HttpRequest&) {
        ++answers;
        return fundamentals::Optional<FakeAnswer>(answers == 1 ? FakeAnswer::error(ErrorType::Timeout)
                                                               : FakeAnswer::success(responseWith(HttpStatusCode::Ok)));
    });
    HttpRequest request = getRequest();

    EXPECT_EQ(run(request, RetryMode::Standard), RequestState::Succeeded);

    EXPECT_EQ(sender.sentCount(), 2u);
    // The back-off is the same first step of 1000 ms that follows a wait that ran out.
    EXPECT_EQ(
        logLines(trafficLog), std::vector<std::string>{"Sleeping for 1000ms before retrying a synchronous request."});
}

TEST_F(SynchronousRequestTest, anAbortThroughTheCallersRequestReachesTheAttemptInFlight)
{
    // With no timeout, only the abort or an answer can end this attempt.
    HttpRequest request = getRequest(0s);
    const HttpRequest elsewhere = request; // a copy another thread holds
    int polls = 0;
    onSleep = [&] {
        startNewRequests();
        ++polls;
        // The abort comes one poll after the start, while the attempt is in flight. It goes
        // through the caller's state, and the attempt's own state must follow it, or the success
        // at the third poll would be accepted.
        if (polls == 2) {
            elsewhere.processingState->abort();
        } else if (polls == 3) {
            // The client looks at the state and refuses the request.
            sender.answer(0, FakeAnswer::success(responseWith(HttpStatusCode::Ok)));
        }
    };

    EXPECT_EQ(run(request, RetryMode::Extended), RequestState::Failed);

    // An abort is not retried, although the mode has nine attempts left.
    EXPECT_EQ(sender.sentCount(), 1u);
    EXPECT_TRUE(sender.sent()[0].request.processingState->isAborted());
}

TEST_F(SynchronousRequestTest, anAbortDuringTheBackOffEndsTheRequestWithoutAnotherAttempt)
{
    onSleep = [this] {
        startNewRequests();
        // The first traffic line is the one that announces the back-off, so a log that is no
        // longer empty marks the moment to abort.
        if (!trafficLog.texts().empty()) {
            abortSignal.abort(AbortReason::ClientShutdown);
        }
    };
    HttpRequest request = getRequest(1s);

    EXPECT_EQ(run(request, RetryMode::Standard), RequestState::Failed);

    EXPECT_EQ(sender.sentCount(), 1u);
    // One step of the back-off, then it noticed the abort.
    EXPECT_EQ(sleeps.back(), 100ms);
    // One poll until the start, ten polls for the timeout of 1 second, and one step of the
    // back-off; the full 1000 ms would have taken ten steps.
    EXPECT_EQ(sleepsOf(100ms), 1u + 10u + 1u);
}

TEST_F(SynchronousRequestTest, aPauseStartsAgainWithAllAttemptsOnceItEnds)
{
    // The first attempt ends while paused; the pause is lifted after one wait.
    int answers = 0;
    // The pause is set while the first request is being sent, so its success arrives when the loop
    // is already paused.
    sender.setResponder([&](const HttpRequest&) {
        ++answers;
        if (answers == 1) {
            pauseSignal.setPaused(true);
        }
        return fundamentals::Optional<FakeAnswer>(FakeAnswer::success(responseWith(HttpStatusCode::Ok)));
    });
    onSleep = [this] { pauseSignal.setPaused(false); };
    HttpRequest request = getRequest();

    EXPECT_EQ(run(request), RequestState::Succeeded);

    // The Single mode allows one attempt, yet two were sent: the success that came during the
    // pause is thrown away and the count starts anew.
    EXPECT_EQ(sender.sentCount(), 2u);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{2000ms});
    EXPECT_EQ(logLines(trafficLog),
        std::vector<std::string>{"SynchronousRequest: requesting is going to sleep due to a pause."});
}

TEST_F(SynchronousRequestTest, aPauseEndedByAnAbortFails)
{
    // The pause is set before the call, but one request still goes out, as the count below shows:
    // the pause takes effect after an attempt, not before it.
    pauseSignal.setPaused(true);
    sender.setResponder([](const HttpRequest&) {
        return fundamentals::Optional<FakeAnswer>(FakeAnswer::success(responseWith(HttpStatusCode::Ok)));
    });
    onSleep = [this] {
        if (sleeps.size() == 3) {
            abortSignal.abort(AbortReason::ClientShutdown);
        }
    };
    HttpRequest request = getRequest();
    HttpResponse response;

    EXPECT_EQ(run(request, response, static_cast<int>(RetryMode::Standard)), RequestState::Failed);

    EXPECT_EQ(sender.sentCount(), 1u);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(3, 2000ms));
    // The success received during the pause does not reach the caller, so a failed state never
    // comes with a status that looks good.
    EXPECT_FALSE(response.status.hasValue());
}

TEST_F(SynchronousRequestTest, aCallOnTheUiThreadIsLoggedAndStillServed)
{
    sender.setResponder([](const HttpRequest&) {
        return fundamentals::Optional<FakeAnswer>(FakeAnswer::success(responseWith(HttpStatusCode::Ok)));
    });
    // Written by the other thread and read after join, so no lock is needed; the same join keeps
    // the captured locals alive long enough.
    RequestState onUiThread = RequestState::NotStarted;
    // The record is process-wide: a thread of its own plays the UI thread and ends with the test.
    std::thread([&] {
        // Must come before run, which compares its own thread with the recorded one.
        threads::recordUiThread();
        HttpRequest request = getRequest();
        onUiThread = run(request);
    }).join();
    // The test's thread is not the recorded one and so stands for a worker.
    HttpRequest request = getRequest();
    const RequestState onWorker = run(request);

    EXPECT_EQ(onUiThread, RequestState::Succeeded);
    EXPECT_EQ(onWorker, RequestState::Succeeded);
    const std::vector<std::string> lines = logLines(defaultLog);
    // Both calls succeeded, but just the one on the recorded thread logged the line.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
            [](const std::string& line) { return line.starts_with("Synchronous request made from UI thread: "); }),
        1);
}

TEST_F(SynchronousRequestTest, theBackOffGrowsFourfoldUpToHalfAMinute)
{
    struct Case {
        int attempts;
        int remaining;
        std::chrono::milliseconds delay;
    };
    // The delay follows from the attempts used up. With 5 attempts and 2 remaining, 3 are used,
    // which gives 1000 × 4 × 4 = 16000 ms. From the fourth on it stays at 30000 ms, also with 9 of
    // 10 used. When none remain there is nothing to wait for, and the delay is 0.
    const std::vector<Case> cases = {
        {5, 4, 1000ms},
        {5, 3, 4000ms},
        {5, 2, 16000ms},
        {5, 1, 30000ms},
        {10, 1, 30000ms},
        {5, 0, 0ms},
        {1, 0, 0ms},
    };
    for (const Case& each : cases) {
        const auto before = clock.now();
        // This sleep function moves the clock only, so the total is read from the clock whatever
        // the length of the single steps.
        internals::sleepBeforeRetry(each.attempts, each.remaining, abortSignal, clock,
            [this](std::chrono::milliseconds interval) { clock.advance(interval); });
        EXPECT_EQ(clock.now() - before, each.delay) << each.attempts << " " << each.remaining;
    }

    abortSignal.abort(AbortReason::ClientShutdown);
    const auto before = clock.now();
    internals::sleepBeforeRetry(
        5, 4, abortSignal, clock, [this](std::chrono::milliseconds interval) { clock.advance(interval); });
    // After an abort the function returns before its first step, so the clock has not moved at
    // all.
    EXPECT_EQ(clock.now(), before);
}

TEST_F(SynchronousRequestTest, thePublicCallAnswersAtOnceWhenTheClientHasAnswered)
{
    sender.setResponder([](const HttpRequest&) {
        return fundamentals::Optional<FakeAnswer>(FakeAnswer::success(responseWith(HttpStatusCode::NoContent)));
    });
    HttpRequest request = getRequest();
    HttpResponse response;

    // This overload takes neither a clock nor a sleep function, so the fixture's fake time has no
    // part in it. The responder answers within send, which keeps the test from waiting.
    EXPECT_EQ(
        perform(sender, request, response, static_cast<int>(RetryMode::Single), abortSignal), RequestState::Succeeded);
    EXPECT_EQ(response.status, fundamentals::Optional<HttpStatusCode>(HttpStatusCode::NoContent));
}

} // namespace
} // namespace zel::http::synchronous_request
