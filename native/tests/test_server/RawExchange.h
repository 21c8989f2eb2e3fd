#pragma once

// A client that shows the bytes on the wire: sends a request text to the plain listener and
// reads until the server closes the connection.

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <cstdint>
#include <string>

namespace zel::test_support {

struct RawAnswer {
    std::string head; // status line and headers, without the empty line
    std::string body; // everything after the empty line
    bool closed = false; // the server closed the connection (not a time-out)
};

inline RawAnswer exchangeRaw(std::uint16_t port, const std::string& request)
{
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
    socket.setReceiveTimeout(Poco::Timespan(10, 0));
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    std::string received;
    RawAnswer answer;
    char buffer[4096];
    for (int reads = 0; reads < 10000; ++reads) {
        int count = 0;
        try {
            count = socket.receiveBytes(buffer, sizeof buffer);
        } catch (const Poco::TimeoutException&) {
            break;
        }
        if (count <= 0) {
            answer.closed = true;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(count));
    }
    const std::size_t end = received.find("\r\n\r\n");
    answer.head = received.substr(0, end);
    answer.body = end == std::string::npos ? std::string() : received.substr(end + 4);
    return answer;
}

} // namespace zel::test_support
