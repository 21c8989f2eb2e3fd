#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/internals/RequestContext.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace zel::http::internals {

// The first-in first-out queue of one request queue processor; any thread.
class RequestQueue {
public:
    // Wakes one waiting worker.
    void push(const RequestContext& context);
    // The front context, or nothing when none came within the timeout or wakeAll was called meanwhile.
    [[nodiscard]] fundamentals::Optional<RequestContext> waitAndPop(std::chrono::milliseconds timeout);
    [[nodiscard]] std::size_t size() const;
    // Wakes every waiting worker, so that a stop need not wait for their timeouts.
    void wakeAll();
    // Empties the queue.
    [[nodiscard]] std::vector<RequestContext> takeAll();

private:
    mutable std::mutex m_mutex; // guards m_contexts and m_wakeUps
    std::condition_variable m_changed;
    std::deque<RequestContext> m_contexts;
    // Counts the calls of wakeAll, so that a waiter can tell one from a spurious wake-up.
    std::uint64_t m_wakeUps = 0;
};

} // namespace zel::http::internals
