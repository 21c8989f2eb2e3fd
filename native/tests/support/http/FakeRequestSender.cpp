/*
 * Takes requests in place of a real client, keeps a copy of each and plays prepared answers to
 * their listeners. The three send methods all go through record, which stores the request and,
 * after an abort or with a responder's answer, passes it on to deliver; answer reaches deliver
 * from the test's side. One mutex guards the shared lists and flags, and it is released before a
 * responder or listener is called, so these may call back into the sender.
 */
#include "tests/support/http/FakeRequestSender.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace zel::test_support {

using http::ResponseListener;

// Leaves errorType empty, which is how deliver tells a success from an error.
FakeAnswer FakeAnswer::success(http::HttpResponse response)
{
    FakeAnswer answer;
    answer.response = std::move(response);
    return answer;
}

FakeAnswer FakeAnswer::error(ResponseListener::ErrorType type, fundamentals::Optional<http::HttpResponse> response)
{
    FakeAnswer answer;
    answer.errorType = type;
    answer.response = std::move(response);
    return answer;
}

void FakeRequestSender::setResponder(Responder responder)
{
    const std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void FakeRequestSender::send(http::HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    record(SentRequest{request, std::move(listener), SentRequest::Timing::Now, {}, {}, false});
}

void FakeRequestSender::sendAfter(
    std::chrono::milliseconds delay, http::HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    // The delay is only noted, never waited for: with a responder, a request delayed by 5000 ms is
    // answered at once.
    record(SentRequest{request, std::move(listener), SentRequest::Timing::After, delay, {}, false});
}

void FakeRequestSender::sendAt(
    std::chrono::steady_clock::time_point time, http::HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    record(SentRequest{request, std::move(listener), SentRequest::Timing::At, {}, time, false});
}

// Leaves requests already waiting untouched; their listeners hear of the abort only when answer is
// called for them.
void FakeRequestSender::abort()
{
    const std::lock_guard lock(m_mutex);
    m_aborted = true;
}

void FakeRequestSender::addHeadersProvider(http::HeadersProvider provider)
{
    const std::lock_guard lock(m_mutex);
    m_headersProviders.push_back(std::move(provider));
}

void FakeRequestSender::record(SentRequest sent)
{
    std::size_t index = 0;
    Responder responder;
    bool aborted = false;
    fundamentals::Optional<http::HttpRequest> copy;
    {
        const std::lock_guard lock(m_mutex);
        // Providers run with the lock held, so a provider must not call back into this sender.
        for (const http::HeadersProvider& provider : m_headersProviders) {
            for (auto& [name, value] : provider()) {
                sent.request.headers.add(name, value);
            }
        }
        // Copied after the headers are added, so the responder sees the request as it was
        // recorded, and before the move below empties it.
        copy = sent.request;
        m_sent.push_back(std::move(sent));
        // Taken under the same lock as the push, so that concurrent sends each keep their own
        // position.
        index = m_sent.size() - 1;
        responder = m_responder;
        aborted = m_aborted;
    }
    // Wakes waitForSent before any answer is given, so a test can see the request while the
    // responder is still busy.
    m_sentChanged.notify_all();
    if (aborted) {
        // After an abort the responder is not asked at all.
        deliver(index, FakeAnswer::error(ResponseListener::ErrorType::BrokenDueToPauseOrAbort));
        return;
    }
    if (responder) {
        const fundamentals::Optional<FakeAnswer> answer = responder(copy.value());
        // If a test thread has called answer for this position in the meantime, deliver throws
        // here, out of the send call.
        if (answer.hasValue()) {
            deliver(index, answer.value());
        }
    }
}

void FakeRequestSender::answer(std::size_t index, const FakeAnswer& answer)
{
    deliver(index, answer);
}

void FakeRequestSender::deliver(std::size_t index, const FakeAnswer& answer)
{
    std::shared_ptr<ResponseListener> listener;
    fundamentals::Optional<http::HttpRequest> request;
    bool aborted = false;
    {
        const std::lock_guard lock(m_mutex);
        // Checked and marked under one lock, so two threads can never both answer the same
        // request.
        if (index >= m_sent.size() || m_sent[index].answered) {
            throw std::logic_error("FakeRequestSender: request " + std::to_string(index) + " cannot be answered");
        }
        m_sent[index].answered = true;
        listener = m_sent[index].listener;
        request = m_sent[index].request;
        aborted = m_aborted;
    }
    if (listener == nullptr) {
        return;
    }
    const http::HttpRequest& copy = request.value();
    // As the client: a request aborted or paused through any copy, or one the shut-down sender
    // holds, ends broken without being started.
    if (aborted || (copy.processingState != nullptr && copy.processingState->isAbortedOrPaused())) {
        listener->onError(copy, ResponseListener::ErrorType::BrokenDueToPauseOrAbort, {});
        return;
    }
    fundamentals::Optional<http::HttpResponse> response = answer.response;
    // An id of 0 counts as not set: for request 7, a response with id 0 goes out with 7, one with
    // id 9 keeps 9.
    if (response.hasValue() && response.value().requestId == 0) {
        response.value().requestId = copy.requestId;
    }
    listener->onStarted();
    if (answer.errorType.hasValue()) {
        listener->onError(copy, answer.errorType.value(), response);
    } else {
        http::HttpResponse success = response.hasValue() ? std::move(response).value() : http::HttpResponse();
        // Covers a success given without a response, where the default-constructed one has not
        // been through the check above.
        if (success.requestId == 0) {
            success.requestId = copy.requestId;
        }
        listener->onSuccess(copy, success);
    }
}

std::vector<SentRequest> FakeRequestSender::sent() const
{
    const std::lock_guard lock(m_mutex);
    return m_sent;
}

std::size_t FakeRequestSender::sentCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_sent.size();
}

bool FakeRequestSender::isAborted() const
{
    const std::lock_guard lock(m_mutex);
    return m_aborted;
}

bool FakeRequestSender::waitForSent(std::size_t count, std::chrono::milliseconds guard) const
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before waiting, so requests sent earlier count too.
    return m_sentChanged.wait_for(lock, guard, [&] { return m_sent.size() >= count; });
}

} // namespace zel::test_support
