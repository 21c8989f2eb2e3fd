/*
 * Holds requests back after certain failures and lets them go again later, with one state per
 * throttle key. A failed response sets a retry-after time; until it passes, throttle puts further
 * requests for that key into the state's queue. dequeueReadyRequests then releases a single
 * control request, and the response to it decides whether the rest follow or the wait is renewed.
 * The two concrete throttlers differ in their key, in the failures they react to and in how fast
 * they empty a queue. The states have no lock here, so calls on one throttler must not overlap.
 */
#include "zel/http/internals/RequestThrottler.h"

#include "zel/error_handling/TracedError.h"
#include "zel/http/internals/RetryAfter.h"
#include "zel/logging/NamedLogger.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <random>
#include <utility>

namespace zel::http::internals {
namespace {

constexpr char retryAfterHeader[] = "Retry-After";

std::mutex& generatorSeedMutex()
{
    static std::mutex mutex; // guards seeding from the random device
    return mutex;
}

// A response without a status, as after a network failure, counts as failed. So does a status such
// as 304, which lies outside 200 to 299.
bool isSuccess(const HttpResponse& response)
{
    if (!response.status.hasValue()) {
        return false;
    }
    const int code = static_cast<int>(response.status.value());
    return code >= 200 && code <= 299;
}

fundamentals::Optional<int> statusNumber(const HttpResponse& response)
{
    return response.status.hasValue() ? fundamentals::Optional<int>(static_cast<int>(response.status.value()))
                                      : fundamentals::Optional<int>();
}

// Throws on an empty queue, where front() would be undefined behaviour; the callers here check the
// size first.
RequestContext popFront(std::deque<RequestContext>& queue)
{
    if (queue.empty()) {
        throw error_handling::TracedError("Attempting to get first element from empty queue.");
    }
    RequestContext front = std::move(queue.front());
    queue.pop_front();
    return front;
}

} // namespace

// Both bounds are inclusive, and min must not exceed max. Copies of the returned function share
// one engine through the pointer, so they continue a single random sequence instead of repeating
// each other's numbers; the engine has no lock of its own.
RetryAfterGenerator createRandomRetryAfterGenerator(std::chrono::seconds min, std::chrono::seconds max)
{
    std::uint64_t seed = 0;
    {
        const std::lock_guard lock(generatorSeedMutex());
        std::random_device device;
        seed = device();
    }
    auto engine = std::make_shared<std::mt19937_64>(seed);
    std::uniform_int_distribution<std::chrono::seconds::rep> distribution(min.count(), max.count());
    return [engine, distribution]() mutable { return std::chrono::seconds(distribution(*engine)); };
}

AggregateRequestThrottler::AggregateRequestThrottler(std::vector<std::unique_ptr<RequestThrottler>> members)
    : m_members(std::move(members))
{
}

// The first member that takes the request ends the search. Asking the others too could put the
// same request into two queues and send it twice.
bool AggregateRequestThrottler::throttle(const RequestContext& context)
{
    for (const auto& member : m_members) {
        if (member->throttle(context)) {
            return true;
        }
    }
    return false;
}

std::vector<RequestContext> AggregateRequestThrottler::dequeueReadyRequests()
{
    std::vector<RequestContext> ready;
    for (const auto& member : m_members) {
        for (RequestContext& context : member->dequeueReadyRequests()) {
            ready.push_back(std::move(context));
        }
    }
    return ready;
}

// Unlike throttle, this reaches each member, because each keeps its own states under its own keys.
void AggregateRequestThrottler::onResponse(const RequestContext& context)
{
    for (const auto& member : m_members) {
        member->onResponse(context);
    }
}

// Started at once, so that the elapsed time is measured from the creation of the state until a
// response restarts it.
ThrottleState::ThrottleState(const fundamentals::SteadyClock& clock)
    : stopwatch(clock)
{
    stopwatch.start();
}

BasicRequestThrottler::BasicRequestThrottler(const fundamentals::SteadyClock& clock,
    const fundamentals::SimpleClock<std::chrono::system_clock>& systemClock, RetryAfterGenerator retryAfterGenerator)
    : m_clock(clock)
    , m_systemClock(&systemClock)
    , m_retryAfterGenerator(std::move(retryAfterGenerator))
{
}

// Drops the fraction of a second, so a retry-after time built on it can come up to a second early:
// at 10.9 s with a delay of 5 s it is 15 s, a wait of 4.1 s.
RetryAfterTime BasicRequestThrottler::now() const
{
    return std::chrono::time_point_cast<std::chrono::seconds>(m_systemClock->now());
}

bool BasicRequestThrottler::shouldThrottle(const RequestContext& context, const std::string& key) const
{
    const auto found = m_states.find(key);
    if (found == m_states.end()) {
        return false;
    }
    const ThrottleState& state = found->second;
    // Asked before the queue and the time: a released request that comes through throttle again
    // must pass, or it would go back to the end of the queue it has just left.
    if (state.controlRequestIds.contains(context.request.requestId)) {
        return false;
    }
    // While older requests wait, a new one joins them even when the retry-after time has passed,
    // so it cannot overtake them.
    if (!state.queue.empty()) {
        return true;
    }
    if (!state.retryAfter.hasValue()) {
        return false;
    }
    return m_systemClock->now() < state.retryAfter.value();
}

bool BasicRequestThrottler::throttle(const RequestContext& context)
{
    const std::string key = throttleKey(context);
    if (!shouldThrottle(context, key)) {
        return false;
    }
    // Cannot throw: shouldThrottle answers true only for a key that has a state.
    ThrottleState& state = m_states.at(key);
    logging::httpTrafficLogger.information("Throttling request [{}] for '{}': retry after={:`null`{:%F %TT%z}}, "
                                           "queue size={}, waiting for control request={}",
        context.request.requestId, key, state.retryAfter, state.queue.size(), state.waitingForControlRequest);
    state.queue.push_back(context);
    return true;
}

// Handles each key in one of two ways. With a retry-after time set, at most one control request
// leaves per call, and none while a response is awaited. Without one, the queue is emptied at the
// pace that releaseCount allows.
std::vector<RequestContext> BasicRequestThrottler::dequeueReadyRequests()
{
    std::vector<RequestContext> ready;
    for (auto& [key, state] : m_states) {
        if (state.retryAfter.hasValue()) {
            if (m_systemClock->now() < state.retryAfter.value() || state.waitingForControlRequest) {
                logging::httpTrafficLogger.trace(
                    "Skipping dequeuing requests for '{}': retry after={:%F %TT%z}, waiting for control request={}",
                    key, state.retryAfter.value(), state.waitingForControlRequest);
            } else if (state.queue.empty()) {
                logging::httpTrafficLogger.trace("Skipping dequeuing requests for '{}', because there are none.", key);
            } else {
                RequestContext control = popFront(state.queue);
                logging::httpTrafficLogger.information(
                    "Dequeuing a control request [{}] for '{}' after being throttled.", control.request.requestId, key);
                // Remembered so that shouldThrottle lets this request through although its key is
                // still being throttled.
                state.controlRequestIds.insert(control.request.requestId);
                ready.push_back(std::move(control));
                state.waitingForControlRequest = true;
            }
            continue;
        }
        // The time runs from the last response for this key, not from the last release, as only
        // onResponse restarts the stopwatch.
        const std::uint64_t allowed = releaseCount(state.stopwatch.elapsedMilliseconds());
        const std::uint64_t count = std::min<std::uint64_t>(state.queue.size(), allowed);
        for (std::uint64_t index = 0; index < count; ++index) {
            RequestContext released = popFront(state.queue);
            state.controlRequestIds.insert(released.request.requestId);
            ready.push_back(std::move(released));
        }
        logging::httpTrafficLogger.information("Dequeued {} ready request(s) for '{}'.", count, key);
    }
    // Done after the loop, since erasing inside it would invalidate the iteration. A state with an
    // empty queue but a retry-after time stays, because new requests must still be held. Control
    // ids may go with their state: a key without one is not throttled.
    std::erase_if(
        m_states, [](const auto& entry) { return entry.second.queue.empty() && !entry.second.retryAfter.hasValue(); });
    return ready;
}

// Any response for the key ends the wait for a control request, also one to a request sent before
// the throttling began. These common steps come first, so that the handlers below see the updated
// state. The state is null when the key is not being throttled.
void BasicRequestThrottler::onResponse(const RequestContext& context)
{
    const std::string key = throttleKey(context);
    ThrottleState* state = nullptr;
    if (const auto found = m_states.find(key); found != m_states.end()) {
        state = &found->second;
        state->waitingForControlRequest = false;
        state->stopwatch.restart();
        state->controlRequestIds.erase(context.request.requestId);
    }
    if (isSuccess(context.response)) {
        onSuccessfulResponse(context, key, state);
    } else {
        onFailedResponse(context, key, state);
    }
}

void BasicRequestThrottler::onSuccessfulResponse(
    const RequestContext& context, const std::string& key, ThrottleState* state)
{
    if (state == nullptr) {
        return;
    }
    logging::httpTrafficLogger.trace(
        "Received a successful response [{}] for '{}'. Resetting retry after.", context.response.requestId, key);
    state->retryAfter.reset();
}

// The one place that creates a state. An existing one keeps its queue, and its retry-after time is
// replaced, even by an earlier one.
void BasicRequestThrottler::applyRetryAfter(const std::string& key, const RequestContext& context)
{
    ThrottleState& state = m_states.try_emplace(key, m_clock).first->second;
    // Requests released earlier lose their pass: if they come through throttle after this failure,
    // they are queued again.
    state.controlRequestIds.clear();
    const fundamentals::Optional<std::string> header = context.response.headers.value(retryAfterHeader);
    // The parser holds a number of seconds within its bound, so the point cannot overflow.
    fundamentals::Optional<std::chrono::seconds> delay;
    if (header.hasValue()) {
        delay = parseRetryAfter(header.value());
    }
    // The generator is asked only when the header is absent or could not be parsed.
    const RetryAfterTime retryAfter = now() + (delay.hasValue() ? delay.value() : m_retryAfterGenerator());
    state.retryAfter = retryAfter;
    logging::httpTrafficLogger.warning("Request [{}] failed with code {:`<null>`{:c}}. Further requests to '{}' will "
                                       "be throttled until at least '{:%F %TT%z}' (Retry-After header exists={:v}).",
        context.request.requestId, context.response.status, key, retryAfter, header);
}

// The query is not part of the key, so requests that differ only in their query are throttled
// together.
std::string EndpointRequestThrottler::throttleKey(const RequestContext& context) const
{
    return fmt::format("{}/{}", context.request.endpoint.host, context.request.path.toStdString());
}

void EndpointRequestThrottler::onFailedResponse(
    const RequestContext& context, const std::string& key, ThrottleState* /*state*/)
{
    const fundamentals::Optional<int> status = statusNumber(context.response);
    // SiteIsOverloaded is left out because the service overload throttler handles it for the whole
    // host.
    if (status.hasValue()
        && (status.value() == static_cast<int>(HttpStatusCode::TooManyRequests)
            || (status.value() >= 500 && status.value() != static_cast<int>(HttpStatusCode::SiteIsOverloaded)))) {
        applyRetryAfter(key, context);
        return;
    }
    // A failure such as 404 leaves an existing retry-after time in place. As onResponse has ended
    // the wait for the control request, the next dequeue sends another one once that time has
    // passed.
    logging::httpTrafficLogger.debug(
        "Request [{}] failed with code {:`<null>`{:c}}. Nothing to be done by the endpoint request throttler.",
        context.request.requestId, context.response.status);
}

// Whole intervals only, rounded down: if the interval were 100 ms, 250 ms would allow 2 requests
// and 99 ms none.
std::uint64_t EndpointRequestThrottler::releaseCount(std::int64_t elapsedMilliseconds) const
{
    return elapsedMilliseconds <= 0 ? 0 : static_cast<std::uint64_t>(elapsedMilliseconds / releaseIntervalMilliseconds);
}

std::string ServiceOverloadRequestThrottler::throttleKey(const RequestContext& context) const
{
    return context.request.endpoint.host;
}

void ServiceOverloadRequestThrottler::onFailedResponse(
    const RequestContext& context, const std::string& key, ThrottleState* state)
{
    const fundamentals::Optional<int> status = statusNumber(context.response);
    if (status.hasValue() && status.value() == static_cast<int>(HttpStatusCode::SiteIsOverloaded)) {
        applyRetryAfter(key, context);
        return;
    }
    // Any other failure, even one without a status, ends the throttling of the host, since it does
    // not report an overload. The queued requests leave at the next dequeue.
    if (state != nullptr) {
        logging::httpTrafficLogger.trace("Received a response [{}] for '{}' with status code {} other than {}. "
                                         "Resetting retry after.",
            context.response.requestId, key, context.response.status,
            static_cast<int>(HttpStatusCode::SiteIsOverloaded));
        state->retryAfter.reset();
        return;
    }
    logging::httpTrafficLogger.trace(
        "Request [{}] failed with code {:`<null>`{:c}}. Nothing to be done by the service overload request throttler.",
        context.request.requestId, context.response.status);
}

// No pacing: the caller takes the smaller of this and the queue's size, so the whole queue leaves
// at once.
std::uint64_t ServiceOverloadRequestThrottler::releaseCount(std::int64_t /*elapsedMilliseconds*/) const
{
    return std::numeric_limits<std::uint64_t>::max();
}

} // namespace zel::http::internals
