#pragma once

// Whether the machine has a network connection, answered the way the system's connection-state
// query answers: a connected flag and a set of connection flags. Here an interface that is up,
// running, not a loopback and has an IPv4 or IPv6 address counts as a LAN connection
// (getifaddrs); nothing else is detected (no modem, proxy or offline mode).

#include <cstdint>

struct ifaddrs;

namespace platform::connection_state {

// The connection flags, by the values the calling code knows them.
inline constexpr std::uint32_t INTERNET_CONNECTION_MODEM = 0x01;
inline constexpr std::uint32_t INTERNET_CONNECTION_LAN = 0x02;
inline constexpr std::uint32_t INTERNET_CONNECTION_PROXY = 0x04;
inline constexpr std::uint32_t INTERNET_RAS_INSTALLED = 0x10;
inline constexpr std::uint32_t INTERNET_CONNECTION_OFFLINE = 0x20;
inline constexpr std::uint32_t INTERNET_CONNECTION_CONFIGURED = 0x40;

struct ConnectedState {
    bool connected = false;
    std::uint32_t flags = 0;
    // The system's error number when the answer is not connected: why the query failed, or 0
    // when it worked and found no connection.
    int errorCode = 0;

    friend bool operator==(const ConnectedState&, const ConnectedState&) = default;
};

class ConnectionState {
public:
    virtual ~ConnectionState() = default;
    // Never throws; any thread.
    [[nodiscard]] virtual ConnectedState connectedState() const = 0;
};

// Reads the interface list on every call.
class SystemConnectionState : public ConnectionState {
public:
    [[nodiscard]] ConnectedState connectedState() const override;
};

// The answer for an interface list as getifaddrs gives it (null for an empty list).
[[nodiscard]] ConnectedState connectedStateOf(const ifaddrs* interfaces) noexcept;

// The process's connection state: the system's unless a replacement is in force. Not guarded: a
// replacement is put in place by a test before it starts any thread.
[[nodiscard]] const ConnectionState& connectionState();

// Puts another connection state in place for its life and restores the previous one afterwards.
class ReplacedConnectionState {
public:
    explicit ReplacedConnectionState(const ConnectionState& replacement);
    ~ReplacedConnectionState();
    ReplacedConnectionState(const ReplacedConnectionState&) = delete;
    ReplacedConnectionState& operator=(const ReplacedConnectionState&) = delete;

private:
    const ConnectionState* m_previous;
};

} // namespace platform::connection_state
