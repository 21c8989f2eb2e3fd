#include "zel/http/internals/RequestQueue.h"

#include <utility>

namespace zel::http::internals {

void RequestQueue::push(const RequestContext& context)
{
    {
        const std::lock_guard lock(m_mutex);
        m_contexts.push_back(context);
    }
    m_changed.notify_one();
}

fundamentals::Optional<RequestContext> RequestQueue::waitAndPop(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t wakeUps = m_wakeUps;
    m_changed.wait_for(lock, timeout, [this, wakeUps] { return !m_contexts.empty() || m_wakeUps != wakeUps; });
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

void RequestQueue::wakeAll()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_wakeUps;
    }
    m_changed.notify_all();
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
