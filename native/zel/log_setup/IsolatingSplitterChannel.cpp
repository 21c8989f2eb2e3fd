#include "zel/log_setup/IsolatingSplitterChannel.h"

#include "zel/logging/CrashLogging.h"
#include "zel/logging/Logging.h"

#include <utility>

namespace zel::service_library {

void IsolatingSplitterChannel::addChannel(Poco::Channel::Ptr channel)
{
    const std::lock_guard lock(m_mutex);
    m_members.push_back(std::make_unique<Member>(std::move(channel)));
}

void IsolatingSplitterChannel::log(const Poco::Message& message)
{
    // A thread whose line blocks on a full standard error keeps the lock for good: the crash's
    // lines do not wait for it.
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (!logging::crashLoggingActive()) {
        lock.lock();
    }
    for (const std::unique_ptr<Member>& member : m_members) {
        try {
            member->channel->log(message);
            member->failing = false;
        } catch (...) {
            if (!member->failing.exchange(true)) {
                logging::reportLoggerException();
            }
        }
    }
}

void IsolatingSplitterChannel::close()
{
    const std::lock_guard lock(m_mutex);
    for (const std::unique_ptr<Member>& member : m_members) {
        try {
            member->channel->close();
        } catch (...) {
            logging::reportLoggerException();
        }
    }
}

} // namespace zel::service_library
