#pragma once

// Holding back requests to a service or an endpoint after the server signalled overload or rate
// limiting, and letting them go again: first one control request, after its success the rest.
// The owning client holds its throttler mutex around every call; nothing here locks or calls back.

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/clocks/Stopwatch.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/internals/RequestContext.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zel::http::internals {

// The wait when a response carries no usable "Retry-After".
using RetryAfterGenerator = std::function<std::chrono::seconds()>;

// Draws whole seconds uniformly from min to max (both included) with its own engine, seeded once
// from the random device. Any thread may make one; each generator serves one thread at a time.
[[nodiscard]] RetryAfterGenerator createRandomRetryAfterGenerator(std::chrono::seconds min, std::chrono::seconds max);

class RequestThrottler {
public:
    virtual ~RequestThrottler() = default;
    // True when the request is held back; the throttler keeps a copy and releases it later.
    [[nodiscard]] virtual bool throttle(const RequestContext& context) = 0;
    // The held requests that may go now.
    [[nodiscard]] virtual std::vector<RequestContext> dequeueReadyRequests() = 0;
    // Every finished request that has a listener.
    virtual void onResponse(const RequestContext& context) = 0;
};

// Its members in order: the first that throttles a request holds it.
class AggregateRequestThrottler : public RequestThrottler {
public:
    explicit AggregateRequestThrottler(std::vector<std::unique_ptr<RequestThrottler>> members);

    [[nodiscard]] bool throttle(const RequestContext& context) override;
    [[nodiscard]] std::vector<RequestContext> dequeueReadyRequests() override;
    void onResponse(const RequestContext& context) override;

private:
    std::vector<std::unique_ptr<RequestThrottler>> m_members;
};

using RetryAfterTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

struct ThrottleState {
    explicit ThrottleState(const fundamentals::SteadyClock& clock);

    std::deque<RequestContext> queue; // oldest first
    // Released by the throttler: not held back again when they come to be performed.
    std::unordered_set<std::uint64_t> controlRequestIds;
    // Empty: not throttled.
    fundamentals::Optional<RetryAfterTime> retryAfter;
    // Since the state was made or the latest response for the key.
    fundamentals::Stopwatch stopwatch;
    bool waitingForControlRequest = false;
};

// The mechanics both rules share: one state per key that a response has throttled.
class BasicRequestThrottler : public RequestThrottler {
public:
    // The steady clock times the releases, the system clock gives the retry-after points.
    explicit BasicRequestThrottler(const fundamentals::SteadyClock& clock,
        const fundamentals::SimpleClock<std::chrono::system_clock>& systemClock = fundamentals::processSystemClock(),
        RetryAfterGenerator retryAfterGenerator
        = createRandomRetryAfterGenerator(std::chrono::seconds(30), std::chrono::seconds(60)));

    [[nodiscard]] bool throttle(const RequestContext& context) override;
    [[nodiscard]] std::vector<RequestContext> dequeueReadyRequests() override;
    void onResponse(const RequestContext& context) override;

protected:
    [[nodiscard]] virtual std::string throttleKey(const RequestContext& context) const = 0;
    virtual void onFailedResponse(const RequestContext& context, const std::string& key, ThrottleState* state) = 0;
    virtual void onSuccessfulResponse(const RequestContext& context, const std::string& key, ThrottleState* state);
    // How many held requests one pass may release, given the time since the latest response.
    [[nodiscard]] virtual std::uint64_t releaseCount(std::int64_t elapsedMilliseconds) const = 0;

    // Throttles the key until the response's "Retry-After" (or a drawn wait) has passed.
    void applyRetryAfter(const std::string& key, const RequestContext& context);

private:
    [[nodiscard]] bool shouldThrottle(const RequestContext& context, const std::string& key) const;
    [[nodiscard]] RetryAfterTime now() const;

    const fundamentals::SteadyClock& m_clock;
    const fundamentals::SimpleClock<std::chrono::system_clock>* m_systemClock;
    std::unordered_map<std::string, ThrottleState> m_states;
    RetryAfterGenerator m_retryAfterGenerator;
};

// Host and path: reacts to 429 and to every status of 500 and above except 529; releases one
// request per 250 ms after the control request succeeded.
class EndpointRequestThrottler : public BasicRequestThrottler {
public:
    using BasicRequestThrottler::BasicRequestThrottler;

    static constexpr std::int64_t releaseIntervalMilliseconds = 250;

protected:
    [[nodiscard]] std::string throttleKey(const RequestContext& context) const override;
    void onFailedResponse(const RequestContext& context, const std::string& key, ThrottleState* state) override;
    [[nodiscard]] std::uint64_t releaseCount(std::int64_t elapsedMilliseconds) const override;
};

// The whole host: reacts to 529; releases everything after the control request was answered
// with anything but 529.
class ServiceOverloadRequestThrottler : public BasicRequestThrottler {
public:
    using BasicRequestThrottler::BasicRequestThrottler;

protected:
    [[nodiscard]] std::string throttleKey(const RequestContext& context) const override;
    void onFailedResponse(const RequestContext& context, const std::string& key, ThrottleState* state) override;
    [[nodiscard]] std::uint64_t releaseCount(std::int64_t elapsedMilliseconds) const override;
};

} // namespace zel::http::internals
