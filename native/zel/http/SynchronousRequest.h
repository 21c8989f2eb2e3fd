#pragma once

// The blocking layer over the asynchronous client: sends a request through any RequestSender,
// waits for its outcome by polling, ends an attempt that takes too long, backs off and retries.
// For worker threads; a call on the UI thread works but freezes the window, and is logged.

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/signals/PauseSignal.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zel::fundamentals {
class AbortSignal;
} // namespace zel::fundamentals

namespace zel::http {

class HttpRequest;
class HttpResponse;
class RequestSender;

namespace synchronous_request {

// The result of a blocking request; perform returns only Succeeded or Failed.
enum class RequestState : std::uint8_t {
    NotStarted = 0,
    Started = 1,
    Succeeded = 2,
    Failed = 3,
};

// The number of attempts, passed to perform as an int.
enum class RetryMode : int {
    Single = 0,
    Standard = 1,
    Extended = 2,
};

// 1, 5 or 10 attempts for the modes above; any other value gives 1.
[[nodiscard]] int attemptCount(int retryMode) noexcept;

// Sends the request and blocks the calling thread until an attempt finishes, all attempts timed
// out, or the abort signal is raised. Each attempt sends its own copy of the request with a
// processing state of its own, so that ending a timed-out attempt leaves the next one alone; an
// abort or a pause through the caller's request still reaches the attempt in flight. The
// request's timeout counts from onStarted on the clock; a request not started yet waits without
// a bound. Only a timeout is retried. On a finished attempt, request becomes the client's copy
// (its processing state stays the caller's) and response its response with the request's id;
// response is empty until then. Failures are returned as Failed; exceptions of the sender pass
// through.
[[nodiscard]] RequestState perform(RequestSender& sender, HttpRequest& request, HttpResponse& response, int retryMode,
    const fundamentals::AbortSignal& abortSignal,
    const fundamentals::PauseSignal& pauseSignal = fundamentals::processPauseSignal(),
    const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

// The back-off after a timed-out attempt, given the number of attempts and how many remain:
// 1,000 ms after the first, then 4,000, 16,000 and at most 30,000 ms; none when no attempt
// remains or the abort signal is raised. Sleeps in 100 ms steps until the delay has passed on
// the clock or the abort signal is raised.
void sleepBeforeRetry(int attempts, int remaining, const fundamentals::AbortSignal& abortSignal,
    const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

namespace internals {

// One poll step of the blocking layer. Tests hand in one that moves their own clock; an empty one
// sleeps on the steady clock, and a wait for the client's answer ends as soon as it comes.
using Sleep = std::function<void(std::chrono::milliseconds)>;

[[nodiscard]] RequestState perform(RequestSender& sender, HttpRequest& request, HttpResponse& response, int retryMode,
    const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal,
    const fundamentals::SteadyClock& clock, const Sleep& sleep);

void sleepBeforeRetry(int attempts, int remaining, const fundamentals::AbortSignal& abortSignal,
    const fundamentals::SteadyClock& clock, const Sleep& sleep);

} // namespace internals

} // namespace synchronous_request

} // namespace zel::http

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<http::synchronous_request::RequestState> = true;

template <>
[[nodiscard]] std::string toValueName<http::synchronous_request::RequestState>(
    http::synchronous_request::RequestState value);

} // namespace zel::fundamentals
