#pragma once

#include "zel/http/HttpRequest.h"

namespace zel::http {
class RequestSender;
}

namespace zel::http::internals {

class RequestQueue;

// Finds the pool of a request by its queue type.
class SenderQueueSelector {
public:
    virtual ~SenderQueueSelector() = default;

    [[nodiscard]] virtual bool isProcessorRunning(HttpRequest::QueueType queueType) const = 0;
    [[nodiscard]] virtual RequestQueue& queueFor(HttpRequest::QueueType queueType) = 0;
    [[nodiscard]] virtual RequestSender& senderFor(HttpRequest::QueueType queueType) = 0;
};

} // namespace zel::http::internals
