#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/ResponseListener.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::test_support {

// A ResponseListener that keeps what it hears, in order, from any thread.
class RecordingResponseListener : public http::ResponseListener {
public:
    enum class Event { Started, Success, Error };

    // One onSuccess or onError.
    struct Outcome {
        http::HttpRequest request;
        // Empty for a success.
        fundamentals::Optional<ErrorType> error;
        fundamentals::Optional<http::HttpResponse> response;

        [[nodiscard]] bool succeeded() const { return !error.hasValue(); }
    };

    void onStarted() override;
    void onSuccess(const http::HttpRequest& request, const http::HttpResponse& response) override;
    void onError(const http::HttpRequest& request, const ErrorType& error,
        const fundamentals::Optional<http::HttpResponse>& response) override;

    [[nodiscard]] std::vector<Event> events() const;
    // The threads the events came on, in the same order.
    [[nodiscard]] std::vector<std::thread::id> eventThreads() const;
    [[nodiscard]] std::vector<Outcome> outcomes() const;
    // Waits until at least that many outcomes arrived; false when the guard time passed first.
    [[nodiscard]] bool waitForOutcomes(
        std::size_t count = 1, std::chrono::milliseconds guard = std::chrono::seconds(10)) const;

private:
    mutable std::mutex m_mutex; // guards m_events, m_eventThreads and m_outcomes
    mutable std::condition_variable m_outcomeArrived;
    std::vector<Event> m_events;
    std::vector<std::thread::id> m_eventThreads;
    std::vector<Outcome> m_outcomes;
};

} // namespace zel::test_support
