/*
 * Stores each callback as an event with its thread, and each final callback also as an outcome
 * with copies of its request and response. One mutex covers all three lists, so the callbacks may
 * come from different threads while a test reads copies or blocks in waitForOutcomes.
 */
#include "tests/support/http/RecordingResponseListener.h"

namespace zel::test_support {

void RecordingResponseListener::onStarted()
{
    const std::lock_guard lock(m_mutex);
    m_events.push_back(Event::Started);
    // Pushed under the same lock as the event, so equal positions in both lists belong together.
    // No waiter is notified, since waitForOutcomes counts only outcomes.
    m_eventThreads.push_back(std::this_thread::get_id());
}

void RecordingResponseListener::onSuccess(const http::HttpRequest& request, const http::HttpResponse& response)
{
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(Event::Success);
        m_eventThreads.push_back(std::this_thread::get_id());
        // The empty error is what makes succeeded() true.
        m_outcomes.push_back(Outcome{request, {}, response});
    }
    m_outcomeArrived.notify_all();
}

void RecordingResponseListener::onError(const http::HttpRequest& request, const ErrorType& error,
    const fundamentals::Optional<http::HttpResponse>& response)
{
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(Event::Error);
        m_eventThreads.push_back(std::this_thread::get_id());
        m_outcomes.push_back(Outcome{request, error, response});
    }
    m_outcomeArrived.notify_all();
}

std::vector<RecordingResponseListener::Event> RecordingResponseListener::events() const
{
    const std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::thread::id> RecordingResponseListener::eventThreads() const
{
    const std::lock_guard lock(m_mutex);
    return m_eventThreads;
}

std::vector<RecordingResponseListener::Outcome> RecordingResponseListener::outcomes() const
{
    const std::lock_guard lock(m_mutex);
    return m_outcomes;
}

bool RecordingResponseListener::waitForOutcomes(std::size_t count, std::chrono::milliseconds guard) const
{
    std::unique_lock lock(m_mutex);
    // Outcomes that arrived before the call count as well.
    return m_outcomeArrived.wait_for(lock, guard, [&] { return m_outcomes.size() >= count; });
}

} // namespace zel::test_support
