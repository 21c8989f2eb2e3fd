#pragma once

#include <Poco/Channel.h>

#include <mutex>
#include <ostream>

namespace zel::service_library {

// Writes each line with its line end to a stream in one piece: on standard error that is one
// system call a line, and the lines of threads never interleave. While a crash is being handled,
// a channel on a descriptor writes there directly, without waiting for another thread's line, and
// only what it takes without blocking (a full pipe nobody reads, a stopped terminal), so that it
// cannot hold the handling up.
class ConsoleLineChannel : public Poco::Channel {
public:
    // To std::clog, on standard error's descriptor.
    ConsoleLineChannel();
    explicit ConsoleLineChannel(std::ostream& stream);
    // The stream's lines reach the descriptor without a buffer of their own.
    ConsoleLineChannel(std::ostream& stream, int descriptor);

    // Any thread.
    void log(const Poco::Message& message) override;

protected:
    ~ConsoleLineChannel() override = default;

private:
    std::mutex m_mutex; // guards the writes to m_stream
    std::ostream& m_stream;
    // Below zero for a stream on no descriptor.
    int m_descriptor = -1;
};

} // namespace zel::service_library
