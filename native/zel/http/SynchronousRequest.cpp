#include "zel/http/SynchronousRequest.h"

#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/RequestSender.h"
#include "zel/http/ResponseListener.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/scheduling/GeometricDelayCalculator.h"
#include "zel/threads/UiThread.h"

#include <fmt/chrono.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zel::http::synchronous_request {
namespace {

using fundamentals::AbortSignal;
using fundamentals::Optional;
using fundamentals::PauseSignal;
using fundamentals::SteadyClock;

constexpr std::chrono::milliseconds pollInterval{100};
// As the process-wide wait for the end of a pause.
constexpr std::chrono::milliseconds pausePollInterval{2000};

constexpr std::chrono::milliseconds retryBaseDelay{250};
constexpr double retryDelayFactor = 4.0;
constexpr std::chrono::milliseconds retryMaximumDelay{30000};

// Keeps the outcome of one attempt. The client calls it from its own threads while perform
// reads it from the waiting thread.
class SyncResponseListener : public ResponseListener {
public:
    // What perform takes from a finished attempt, read under one lock.
    struct Outcome {
        Optional<HttpRequest> request;
        HttpResponse response;
        RequestState state = RequestState::NotStarted;
        Optional<ErrorType> error;
    };

    void onStarted() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_state = RequestState::Started;
        }
        m_changed.notify_all();
    }

    void onSuccess(const HttpRequest& request, const HttpResponse& response) override
    {
        {
            const std::lock_guard lock(m_mutex);
            storeRequest(request);
            copyResponse(response);
            m_state = RequestState::Succeeded;
        }
        m_changed.notify_all();
    }

    void onError(const HttpRequest& request, const ErrorType& error, const Optional<HttpResponse>& response) override
    {
        {
            const std::lock_guard lock(m_mutex);
            storeRequest(request);
            if (response.hasValue()) {
                copyResponse(response.value());
            }
            m_error = error;
            m_state = RequestState::Failed;
        }
        m_changed.notify_all();
    }

    // Returns when the state is no longer the given one or the interval has passed.
    void waitWhile(RequestState state, std::chrono::milliseconds interval) const
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, interval, [&] { return m_state != state; });
    }

    [[nodiscard]] RequestState state() const
    {
        const std::lock_guard lock(m_mutex);
        return m_state;
    }

    [[nodiscard]] Optional<ErrorType> error() const
    {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }

    [[nodiscard]] Outcome outcome() const
    {
        const std::lock_guard lock(m_mutex);
        return Outcome{m_request, m_response, m_state, m_error};
    }

private:
    void storeRequest(const HttpRequest& request)
    {
        if (m_request.hasValue()) {
            m_request.value() = request;
        } else {
            m_request = request;
        }
    }

    void copyResponse(const HttpResponse& response)
    {
        m_response.headers = response.headers;
        m_response.body = response.body;
        m_response.version = response.version;
        m_response.status = response.status;
        m_response.requestId = response.requestId;
    }

    mutable std::mutex m_mutex; // guards every member below but the condition
    mutable std::condition_variable m_changed;
    Optional<HttpRequest> m_request;
    HttpResponse m_response;
    RequestState m_state = RequestState::NotStarted;
    Optional<ErrorType> m_error;
};

void sleepOnSteadyClock(std::chrono::milliseconds interval)
{
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + interval);
}

// The caller's request keeps the processing state its other copies share; an abort or a pause
// through it is passed on to the attempt's own state.
void forwardCallersState(const HttpRequest& request, const HttpRequest& attempt)
{
    if (request.processingState == nullptr || attempt.processingState == nullptr) {
        return;
    }
    if (request.processingState->isAborted()) {
        attempt.processingState->abort();
    }
    attempt.processingState->setPaused(request.processingState->isPaused());
}

// What one attempt ended with, before the pause, abort and timeout rules decide what follows.
struct Attempt {
    HttpRequest request;
    std::shared_ptr<SyncResponseListener> listener;
    Optional<ResponseListener::ErrorType> error;
    bool timedOut = false;
};

// Sends one copy of the request and waits until it finished, timed out or the abort signal came.
// The wait for the start has no bound; the request's timeout counts from the start on the clock.
Attempt runAttempt(RequestSender& sender, const HttpRequest& request, const AbortSignal& abortSignal,
    const SteadyClock& clock, const internals::Sleep& testSleep)
{
    // A processing state of its own: ending this attempt after a timeout must not end the next
    // one, which the client would otherwise refuse at once as aborted.
    Attempt attempt{request, std::make_shared<SyncResponseListener>(), {}, false};
    attempt.request.processingState = std::make_shared<HttpRequest::ProcessingState>();
    forwardCallersState(request, attempt.request);
    sender.send(attempt.request, attempt.listener);

    const auto pollListener = [&](RequestState state) {
        if (testSleep) {
            testSleep(pollInterval);
        } else {
            attempt.listener->waitWhile(state, pollInterval);
        }
        forwardCallersState(request, attempt.request);
    };
    // Held back by throttling or a full queue: no bound, the timeout counts from the start.
    while (attempt.listener->state() == RequestState::NotStarted && !abortSignal.isAborted()) {
        pollListener(RequestState::NotStarted);
    }

    const SteadyClock::time_point start = clock.now();
    while (attempt.listener->state() == RequestState::Started && !abortSignal.isAborted()) {
        if (request.timeout.count() != 0
            && std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start) >= request.timeout) {
            attempt.timedOut = true;
            break;
        }
        pollListener(RequestState::Started);
    }

    attempt.error = attempt.listener->error();
    if (attempt.error.hasValue() && attempt.error.value() == ResponseListener::ErrorType::Timeout) {
        attempt.timedOut = true;
    }
    return attempt;
}

// Copies a finished attempt back: the client's request (keeping the caller's processing state)
// and its response under the request's id. Answers the attempt's state.
RequestState takeOutcome(const SyncResponseListener& listener, HttpRequest& request, HttpResponse& response)
{
    SyncResponseListener::Outcome outcome = listener.outcome();
    if (outcome.request.hasValue()) {
        std::shared_ptr<HttpRequest::ProcessingState> callersState = std::move(request.processingState);
        request = std::move(outcome.request).value();
        request.processingState = std::move(callersState);
    }
    response.headers = std::move(outcome.response.headers);
    response.body = std::move(outcome.response.body);
    response.version = outcome.response.version;
    response.status = std::move(outcome.response.status);
    response.requestId = request.requestId;
    return outcome.state;
}

} // namespace

int attemptCount(int retryMode) noexcept
{
    switch (retryMode) {
    case static_cast<int>(RetryMode::Standard):
        return 5;
    case static_cast<int>(RetryMode::Extended):
        return 10;
    default:
        return 1;
    }
}

RequestState perform(RequestSender& sender, HttpRequest& request, HttpResponse& response, int retryMode,
    const AbortSignal& abortSignal, const PauseSignal& pauseSignal, const SteadyClock& clock)
{
    // No sleep of a test's: a wait for the client's answer ends as soon as it comes.
    return internals::perform(sender, request, response, retryMode, abortSignal, pauseSignal, clock, {});
}

void sleepBeforeRetry(int attempts, int remaining, const AbortSignal& abortSignal, const SteadyClock& clock)
{
    internals::sleepBeforeRetry(attempts, remaining, abortSignal, clock, &sleepOnSteadyClock);
}

namespace internals {

RequestState perform(RequestSender& sender, HttpRequest& request, HttpResponse& response, int retryMode,
    const AbortSignal& abortSignal, const PauseSignal& pauseSignal, const SteadyClock& clock, const Sleep& testSleep)
{
    const Sleep sleep = testSleep ? testSleep : Sleep(&sleepOnSteadyClock);
    if (threads::isUiThread()) {
        logging::logError("Synchronous request made from UI thread: {}", request);
    }

    const int attempts = attemptCount(retryMode);
    response = HttpResponse();
    int remaining = attempts;

    while (true) {
        if (remaining > 0) {
            --remaining;
        }
        if (abortSignal.isAborted()) {
            return RequestState::Failed;
        }

        const Attempt attempt = runAttempt(sender, request, abortSignal, clock, testSleep);

        if (pauseSignal.isPaused()) {
            logging::httpTrafficLogger.information("SynchronousRequest: requesting is going to sleep due to a pause.");
            while (pauseSignal.isPaused() && !abortSignal.isAborted()) {
                sleep(pausePollInterval);
            }
            if (!abortSignal.isAborted()) {
                remaining = attempts;
                continue;
            }
        }

        if (abortSignal.isAborted()
            || (attempt.error.hasValue()
                && attempt.error.value() == ResponseListener::ErrorType::BrokenDueToPauseOrAbort)) {
            return RequestState::Failed;
        }

        if (attempt.timedOut) {
            logging::logWarning("SynchronousRequest: timeout {}s exceeded (remaining attempts {}) while requesting "
                                "{:uo}. RequestId: {}.",
                request.timeout.count(), remaining, request, request.requestId);
            logging::logDebug("Aborting session.");
            attempt.request.processingState->abort();
            internals::sleepBeforeRetry(attempts, remaining, abortSignal, clock, sleep);
            if (remaining > 0) {
                continue;
            }
            return RequestState::Failed;
        }

        return takeOutcome(*attempt.listener, request, response);
    }
}

void sleepBeforeRetry(
    int attempts, int remaining, const AbortSignal& abortSignal, const SteadyClock& clock, const Sleep& sleep)
{
    if (remaining == 0 || abortSignal.isAborted()) {
        return;
    }
    const scheduling::GeometricDelayCalculator calculator(
        retryBaseDelay, retryDelayFactor, std::chrono::milliseconds::min(), retryMaximumDelay);
    const std::chrono::milliseconds delay = calculator.calculate(static_cast<std::uint64_t>(attempts - remaining));
    logging::httpTrafficLogger.information("Sleeping for {} before retrying a synchronous request.", delay);

    const SteadyClock::time_point start = clock.now();
    while (clock.now() - start < delay && !abortSignal.isAborted()) {
        sleep(pollInterval);
    }
}

} // namespace internals

} // namespace zel::http::synchronous_request

namespace zel::fundamentals {

template <>
std::string toValueName<http::synchronous_request::RequestState>(http::synchronous_request::RequestState value)
{
    using http::synchronous_request::RequestState;
    switch (value) {
    case RequestState::NotStarted:
        return "NotStarted";
    case RequestState::Started:
        return "Started";
    case RequestState::Succeeded:
        return "Succeeded";
    case RequestState::Failed:
        return "Failed";
    }
    throwUnrecognisedConversion("synchronous_request::RequestState", toUnderlying(value));
}

} // namespace zel::fundamentals
