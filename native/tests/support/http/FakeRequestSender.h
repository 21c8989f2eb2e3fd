#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/RequestSender.h"
#include "zel/http/ResponseListener.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zel::test_support {

// How a request is answered: success with a response, or an error with an optional response.
struct FakeAnswer {
    static FakeAnswer success(http::HttpResponse response);
    static FakeAnswer error(
        http::ResponseListener::ErrorType type, fundamentals::Optional<http::HttpResponse> response = {});

    fundamentals::Optional<http::ResponseListener::ErrorType> errorType;
    fundamentals::Optional<http::HttpResponse> response;
};

// What the sender was asked to do with one request.
struct SentRequest {
    enum class Timing { Now, After, At };

    // The sender's copy, with the providers' headers added; it shares the caller's processing
    // state.
    http::HttpRequest request;
    std::shared_ptr<http::ResponseListener> listener;
    Timing timing = Timing::Now;
    std::chrono::milliseconds delay{0};
    std::chrono::steady_clock::time_point time{};
    bool answered = false;
};

// A RequestSender for the tests of the code that sends requests. It records every request and
// answers it the way the client does: onStarted, then onSuccess or onError, on the thread that
// answers, with a response that carries the request's id unless the answer set one. A request
// whose processing state is aborted or paused at that point, and every request answered after
// abort(), gets only onError with BrokenDueToPauseOrAbort. With a responder, a request
// is answered inside send itself; without one (or when the responder gives nothing) it waits
// for answer(). Any thread; the listener is called without the fake's lock held.
class FakeRequestSender : public http::RequestSender {
public:
    using Responder = std::function<fundamentals::Optional<FakeAnswer>(const http::HttpRequest&)>;

    void setResponder(Responder responder);

    void send(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override;
    void sendAfter(std::chrono::milliseconds delay, http::HttpRequest& request,
        std::shared_ptr<http::ResponseListener> listener) override;
    void sendAt(std::chrono::steady_clock::time_point time, http::HttpRequest& request,
        std::shared_ptr<http::ResponseListener> listener) override;
    void abort() override;
    void addHeadersProvider(http::HeadersProvider provider) override;

    // Answers the request sent at that position (0 for the first). Throws std::logic_error for a
    // position not sent yet or a request already answered.
    void answer(std::size_t index, const FakeAnswer& answer);

    [[nodiscard]] std::vector<SentRequest> sent() const;
    [[nodiscard]] std::size_t sentCount() const;
    [[nodiscard]] bool isAborted() const;
    // Waits until at least that many requests were sent; false when the guard time passed first.
    [[nodiscard]] bool waitForSent(std::size_t count, std::chrono::milliseconds guard = std::chrono::seconds(10)) const;

private:
    void record(SentRequest sent);
    void deliver(std::size_t index, const FakeAnswer& answer);

    mutable std::mutex m_mutex; // guards every member below
    mutable std::condition_variable m_sentChanged;
    Responder m_responder;
    std::vector<http::HeadersProvider> m_headersProviders;
    std::vector<SentRequest> m_sent;
    bool m_aborted = false;
};

} // namespace zel::test_support
