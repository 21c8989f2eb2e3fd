/*
 * Decides whether the machine is connected by walking the system's interface list until one entry
 * qualifies. The system query fetches the list, hands it to the pure function connectedStateOf and
 * frees it. Callers reach the query through connectionState(), which prefers the file's
 * replacement pointer while a ReplacedConnectionState has set it.
 */
#include "platform/connection_state/ConnectionState.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform::connection_state {
namespace {

const ConnectionState* replacement = nullptr;

bool countsAsConnection(const ifaddrs& interface) noexcept
{
    // getifaddrs lists a link-layer entry for every interface, address or not; only an IP
    // address makes the interface usable.
    if (interface.ifa_addr == nullptr
        || (interface.ifa_addr->sa_family != AF_INET && interface.ifa_addr->sa_family != AF_INET6)) {
        return false;
    }
    // The loopback must be excluded by its flag, since it is normally up and running with an
    // address such as 127.0.0.1.
    const unsigned int flags = interface.ifa_flags;
    return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0;
}

} // namespace

ConnectedState connectedStateOf(const ifaddrs* interfaces) noexcept
{
    for (const ifaddrs* interface = interfaces; interface != nullptr; interface = interface->ifa_next) {
        if (countsAsConnection(*interface)) {
            return ConnectedState{true, INTERNET_CONNECTION_LAN, 0};
        }
    }
    return ConnectedState{};
}

ConnectedState SystemConnectionState::connectedState() const
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        // errno is read at once, before another call can change it; there is no list to free on
        // this path.
        return ConnectedState{false, 0, errno};
    }
    const ConnectedState state = connectedStateOf(interfaces);
    freeifaddrs(interfaces);
    return state;
}

const ConnectionState& connectionState()
{
    static const SystemConnectionState system;
    return replacement != nullptr ? *replacement : system;
}

ReplacedConnectionState::ReplacedConnectionState(const ConnectionState& replacementState)
    : m_previous(replacement)
{
    // Only the address is kept, so the replacement must outlive this object. Nested replacements
    // must end in reverse order, or a stale pointer is restored.
    replacement = &replacementState;
}

ReplacedConnectionState::~ReplacedConnectionState()
{
    replacement = m_previous;
}

} // namespace platform::connection_state
