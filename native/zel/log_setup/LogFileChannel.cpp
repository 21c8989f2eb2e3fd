/*
 * Writes log lines to a rotated file and switches its flushing on a change of the crash state,
 * before the line goes to POCO.
 */
#include "zel/log_setup/LogFileChannel.h"

#include "zel/logging/CrashLogging.h"

#include <fmt/format.h>

namespace zel::service_library {

void LogFileChannel::log(const Poco::Message& message)
{
    const bool flushing = logging::crashLoggingActive();
    if (m_flushing.load() != flushing) {
        const std::lock_guard lock(m_flushingMutex);
        // Another thread may have switched it while this one waited for the lock.
        if (m_flushing.load() != flushing) {
            setProperty(PROP_FLUSH, flushing ? "true" : "false");
            // Stored last: whoever reads the new value without the lock finds the property already
            // set.
            m_flushing = flushing;
        }
    }
    Poco::FileChannel::log(message);
}

Poco::AutoPtr<Poco::FileChannel> makeLogFileChannel(
    const std::string& logFilePath, std::int32_t maxLogFiles, std::int32_t maxLogFileSize)
{
    Poco::AutoPtr<Poco::FileChannel> channel(new LogFileChannel(logFilePath));
    // Matches m_flushing's initial false.
    channel->setProperty(Poco::FileChannel::PROP_FLUSH, "false");
    channel->setProperty(Poco::FileChannel::PROP_ROTATION, fmt::format("{} M", maxLogFileSize));
    channel->setProperty(Poco::FileChannel::PROP_PURGECOUNT, fmt::format("{}", maxLogFiles));
    return channel;
}

} // namespace zel::service_library
