/*
 * Appends each logged text to a bounded deque and hands out copies of it, both under one mutex, so
 * a reader gets a consistent snapshot while other threads log.
 */
#include "zel/log_setup/RecentMemoryBufferChannel.h"

#include <Poco/Message.h>

namespace zel::service_library {

void RecentMemoryBufferChannel::log(const Poco::Message& message)
{
    const std::lock_guard lock(m_mutex);
    m_texts.push_back(message.getText());
    while (m_texts.size() > capacity) {
        m_texts.pop_front();
    }
}

std::vector<std::string> RecentMemoryBufferChannel::recentTexts() const
{
    const std::lock_guard lock(m_mutex);
    return {m_texts.begin(), m_texts.end()};
}

const Poco::AutoPtr<RecentMemoryBufferChannel>& recentMemoryBufferChannel()
{
    // The AutoPtr takes over the reference the new object starts with.
    static const Poco::AutoPtr<RecentMemoryBufferChannel> channel(new RecentMemoryBufferChannel);
    return channel;
}

} // namespace zel::service_library
