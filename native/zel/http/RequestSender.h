#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace zel::http {

class HttpRequest;
class ResponseListener;

// Extra headers for every request, called once per request.
using HeadersProvider = std::function<std::unordered_map<std::string, std::string>()>;

// Sends requests and reports each outcome to its listener (see ResponseListener). Held by
// reference by its users. The request is taken by reference and the sender works on its own
// copy; it may also change the caller's object (default headers).
class RequestSender {
public:
    virtual ~RequestSender() = default;

    // As soon as possible.
    virtual void send(HttpRequest& request, std::shared_ptr<ResponseListener> listener) = 0;
    virtual void sendAfter(
        std::chrono::milliseconds delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
        = 0;
    virtual void sendAt(
        std::chrono::steady_clock::time_point time, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
        = 0;
    // Shuts the sender down; what becomes of queued, scheduled and new requests is the sender's.
    virtual void abort() = 0;
    // The provider's headers are added to every request.
    virtual void addHeadersProvider(HeadersProvider provider) = 0;
};

} // namespace zel::http
