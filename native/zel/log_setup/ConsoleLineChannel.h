#pragma once

#include <Poco/Channel.h>

#include <mutex>
#include <ostream>

namespace zel::service_library {

// Writes each line with its line end to a stream in one piece: on standard error that is one
// system call a line, and the lines of threads never interleave.
class ConsoleLineChannel : public Poco::Channel {
public:
    // To std::clog.
    ConsoleLineChannel();
    explicit ConsoleLineChannel(std::ostream& stream);

    // Any thread.
    void log(const Poco::Message& message) override;

protected:
    ~ConsoleLineChannel() override = default;

private:
    std::mutex m_mutex; // guards the writes to m_stream
    std::ostream& m_stream;
};

} // namespace zel::service_library
