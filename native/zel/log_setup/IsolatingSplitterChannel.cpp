#include "zel/log_setup/IsolatingSplitterChannel.h"

#include "zel/logging/Logging.h"

#include <utility>

namespace zel::service_library {

void IsolatingSplitterChannel::addChannel(Poco::Channel::Ptr channel)
{
    const std::lock_guard lock(m_mutex);
    m_members.push_back({std::move(channel)});
}

void IsolatingSplitterChannel::log(const Poco::Message& message)
{
    const std::lock_guard lock(m_mutex);
    for (Member& member : m_members) {
        try {
            member.channel->log(message);
            member.failing = false;
        } catch (...) {
            if (!member.failing) {
                member.failing = true;
                logging::reportLoggerException();
            }
        }
    }
}

void IsolatingSplitterChannel::close()
{
    const std::lock_guard lock(m_mutex);
    for (Member& member : m_members) {
        try {
            member.channel->close();
        } catch (...) {
            logging::reportLoggerException();
        }
    }
}

} // namespace zel::service_library
