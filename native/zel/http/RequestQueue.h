#pragma once

#include "zel/fundamentals/Optional.h"
#include "zel/http/RequestContext.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace zel::http::internals {

// The first-in first-out queue of one request queue processor; any thread.
class RequestQueue {
public:
    // Wakes one waiting worker.
    void push(const RequestContext& context);
    // The front context, or nothing when none came within the timeout or `waiting` is false once
    // the queue is woken: a worker's stop flag, so that wakeAll ends the wait of a stopped worker.
    [[nodiscard]] fundamentals::Optional<RequestContext> waitAndPop(
        std::chrono::milliseconds timeout, const std::atomic<bool>& waiting);
    [[nodiscard]] std::size_t size() const;
    // Wakes every waiting worker, so that a stop need not wait for their timeouts.
    void wakeAll();
    // Empties the queue.
    [[nodiscard]] std::vector<RequestContext> takeAll();

private:
    mutable std::mutex m_mutex; // guards m_contexts
    std::condition_variable m_changed;
    std::deque<RequestContext> m_contexts;
};

} // namespace zel::http::internals
