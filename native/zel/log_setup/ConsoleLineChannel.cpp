#include "zel/log_setup/ConsoleLineChannel.h"

#include <Poco/Message.h>

#include <iostream>
#include <string>

namespace zel::service_library {

ConsoleLineChannel::ConsoleLineChannel()
    : ConsoleLineChannel(std::clog)
{
}

ConsoleLineChannel::ConsoleLineChannel(std::ostream& stream)
    : m_stream(stream)
{
}

void ConsoleLineChannel::log(const Poco::Message& message)
{
    const std::string& text = message.getText();
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    const std::lock_guard lock(m_mutex);
    m_stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    m_stream.flush();
}

} // namespace zel::service_library
