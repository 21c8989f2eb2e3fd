/*
 * Passes contexts from pushing threads to waiting workers under one mutex. A worker that finds the
 * queue empty puts a Waiter from its own stack on the idle list. A push takes one waiter off and
 * flags it, while a waiter that times out or is woken by wakeAll takes itself off, so the list
 * holds no pointer to a finished wait.
 */
#include "zel/http/internals/RequestQueue.h"

#include <algorithm>
#include <utility>

namespace zel::http::internals {

void RequestQueue::push(const RequestContext& context)
{
    const std::lock_guard lock(m_mutex);
    m_contexts.push_back(context);
    if (!m_idle.empty()) {
        Waiter* const waiter = m_idle.back();
        m_idle.pop_back();
        waiter->chosen = true;
        // Under the lock: a waiter that sees its flag may return and end before a later notify.
        waiter->condition.notify_one();
    }
}

fundamentals::Optional<RequestContext> RequestQueue::waitAndPop(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t wakeUps = m_wakeUps;
    // One deadline for the whole call: a worker that was chosen but lost the context waits again
    // only for the time left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_contexts.empty() && m_wakeUps == wakeUps) {
        Waiter self;
        m_idle.push_back(&self);
        const bool woken = self.condition.wait_until(
            lock, deadline, [this, &self, wakeUps] { return self.chosen || m_wakeUps != wakeUps; });
        // An unchosen waiter is still listed and must leave before self goes out of scope, or a
        // later push would write to a dead object.
        if (!self.chosen) {
            m_idle.erase(std::find(m_idle.begin(), m_idle.end(), &self));
        }
        if (!woken) {
            break;
        }
        // Chosen, but another worker may have taken the context first: then this one waits again.
    }
    if (m_contexts.empty()) {
        return {};
    }
    RequestContext front = std::move(m_contexts.front());
    m_contexts.pop_front();
    return front;
}

std::size_t RequestQueue::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_contexts.size();
}

std::size_t RequestQueue::waitingCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_idle.size();
}

void RequestQueue::wakeAll()
{
    const std::lock_guard lock(m_mutex);
    ++m_wakeUps;
    for (Waiter* waiter : m_idle) {
        waiter->condition.notify_one();
    }
}

std::vector<RequestContext> RequestQueue::takeAll()
{
    const std::lock_guard lock(m_mutex);
    std::vector<RequestContext> all;
    for (RequestContext& context : m_contexts) {
        all.push_back(std::move(context));
    }
    m_contexts.clear();
    return all;
}

} // namespace zel::http::internals
