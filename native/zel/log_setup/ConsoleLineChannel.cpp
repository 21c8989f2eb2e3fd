#include "zel/log_setup/ConsoleLineChannel.h"

#include "zel/logging/CrashLogging.h"

#include <Poco/Message.h>

#include <iostream>
#include <string>

#include <unistd.h>

namespace zel::service_library {

ConsoleLineChannel::ConsoleLineChannel()
    : ConsoleLineChannel(std::clog, STDERR_FILENO)
{
}

ConsoleLineChannel::ConsoleLineChannel(std::ostream& stream)
    : m_stream(stream)
{
}

ConsoleLineChannel::ConsoleLineChannel(std::ostream& stream, int descriptor)
    : m_stream(stream)
    , m_descriptor(descriptor)
{
}

void ConsoleLineChannel::log(const Poco::Message& message)
{
    const std::string& text = message.getText();
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    if (m_descriptor >= 0 && logging::crashLoggingActive()) {
        // Without the lock, which a thread blocked in a write keeps: a piece of a line goes in one
        // write, which the system keeps whole.
        logging::writeWithoutBlocking(m_descriptor, line);
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    m_stream.flush();
}

} // namespace zel::service_library
