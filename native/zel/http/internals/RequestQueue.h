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
//
// A request goes to the worker that became idle last: its connections were used last, so they
// are the ones most likely still open, and a burst of single requests keeps to one connection
// instead of opening one on every worker.
class RequestQueue {
public:
    // Wakes the waiting worker that began to wait last.
    void push(const RequestContext& context);
    // The front context, or nothing when none came within the timeout or wakeAll was called meanwhile.
    [[nodiscard]] fundamentals::Optional<RequestContext> waitAndPop(std::chrono::milliseconds timeout);
    [[nodiscard]] std::size_t size() const;
    // The workers waiting in waitAndPop.
    [[nodiscard]] std::size_t waitingCount() const;
    // Wakes every waiting worker, so that a stop need not wait for their timeouts.
    void wakeAll();
    // Empties the queue.
    [[nodiscard]] std::vector<RequestContext> takeAll();

private:
    struct Waiter {
        std::condition_variable condition;
        // A push chose it, and took it off the idle list.
        bool chosen = false;
    };

    mutable std::mutex m_mutex; // guards m_contexts, m_idle, the waiters' flags and m_wakeUps
    std::deque<RequestContext> m_contexts;
    // The waiting workers, the one that began to wait last at the back.
    std::vector<Waiter*> m_idle;
    // Counts the calls of wakeAll, so that a waiter can tell one from a spurious wake-up.
    std::uint64_t m_wakeUps = 0;
};

} // namespace zel::http::internals
