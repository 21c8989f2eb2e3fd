/*
 * Tests how a list of network interfaces becomes a connection state, without depending on the
 * network of the machine. Hand-built lists in the form getifaddrs returns go through
 * connectedStateOf, one test asks the real system, and the last swaps the shared state object for
 * a fake and checks that the old one comes back.
 */
#include "platform/connection_state/ConnectionState.h"

#include "tests/support/platform/FakeConnectionState.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace platform::connection_state {
namespace {

// One interface entry of a list as getifaddrs builds it.
struct Entry {
    std::string name;
    unsigned int flags;
    // AF_UNSPEC for an entry without an address.
    sa_family_t family;
};

constexpr unsigned int upAndRunning = IFF_UP | IFF_RUNNING;

// Owns the linked list and the addresses it points to.
class InterfaceList {
public:
    // Works on its own copy of the entries, because the nodes point into the name strings and
    // these must live as long as the list.
    explicit InterfaceList(const std::vector<Entry>& entries)
        : m_entries(entries)
        , m_addresses(entries.size())
        , m_nodes(entries.size())
    {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            // All three vectors have their full size before the first pointer is taken. Growing
            // one later could move its elements and leave the nodes pointing at freed memory.
            ifaddrs& node = m_nodes[index];
            node.ifa_name = m_entries[index].name.data();
            node.ifa_flags = m_entries[index].flags;
            m_addresses[index].ss_family = m_entries[index].family;
            node.ifa_addr
                = m_entries[index].family == AF_UNSPEC ? nullptr : reinterpret_cast<sockaddr*>(&m_addresses[index]);
            // The last node gets null, which ends the list.
            node.ifa_next = index + 1 < entries.size() ? &m_nodes[index + 1] : nullptr;
        }
    }

    // An empty list is a null pointer, so the code under test must accept null.
    [[nodiscard]] const ifaddrs* head() const { return m_nodes.empty() ? nullptr : &m_nodes.front(); }

private:
    std::vector<Entry> m_entries;
    std::vector<sockaddr_storage> m_addresses;
    std::vector<ifaddrs> m_nodes;
};

TEST(ConnectionStateTest, onlyAnInterfaceThatIsUpRunningNotLoopbackAndAddressedIsALanConnection)
{
    struct Case {
        const char* description;
        std::vector<Entry> entries;
        bool connected;
    };
    // Each false row lacks just one condition, or has only loopback entries. The row without an
    // address has a null ifa_addr, which must be checked before the family is read. In the last
    // row the first two entries fail and only the third qualifies, so the search may not stop at
    // the first interface, nor at the first entry for eth1.
    const std::vector<Case> cases = {
        {"no interfaces", {}, false},
        {"loopback only", {{"lo", upAndRunning | IFF_LOOPBACK, AF_INET}, {"lo", upAndRunning | IFF_LOOPBACK, AF_INET6}},
            false},
        {"IPv4 address", {{"lo", upAndRunning | IFF_LOOPBACK, AF_INET}, {"eth0", upAndRunning, AF_INET}}, true},
        {"IPv6 address", {{"wlan0", upAndRunning, AF_INET6}}, true},
        {"link-layer entry only", {{"eth0", upAndRunning, AF_PACKET}}, false},
        {"no address", {{"eth0", upAndRunning, AF_UNSPEC}}, false},
        {"up but cable out", {{"eth0", IFF_UP, AF_INET}}, false},
        {"down", {{"eth0", IFF_RUNNING, AF_INET}}, false},
        {"one of several",
            {{"eth0", IFF_UP, AF_INET}, {"eth1", upAndRunning, AF_PACKET}, {"eth1", upAndRunning, AF_INET}}, true},
    };
    for (const Case& each : cases) {
        // The list must outlive the call, since head() points into it.
        const InterfaceList list(each.entries);
        const ConnectedState state = connectedStateOf(list.head());
        EXPECT_EQ(state.connected, each.connected) << each.description;
        EXPECT_EQ(state.flags, each.connected ? INTERNET_CONNECTION_LAN : 0U) << each.description;
        EXPECT_EQ(state.errorCode, 0) << each.description;
    }
}

TEST(ConnectionStateTest, theSystemQueryWorksOnThisMachine)
{
    const ConnectedState state = SystemConnectionState().connectedState();
    // The machine may be offline, so being disconnected is accepted; the test fails only if there
    // is also an error code.
    EXPECT_TRUE(state.connected || state.errorCode == 0) << "getifaddrs failed with errno " << state.errorCode;
}

TEST(ConnectionStateTest, aReplacementAnswersForItsLifeOnly)
{
    // Keeps the address, so the check at the end proves that the very same object is back, not
    // just an equal one.
    const ConnectionState* system = &connectionState();
    FakeConnectionState fake;
    // Differs from the answers expected of the list test above, where the error code is 0, so it
    // cannot be mistaken for a real result.
    fake.setAnswer(ConnectedState{false, INTERNET_CONNECTION_CONFIGURED, 5});
    {
        // The inner block ends the replacement while the fake is still alive.
        const ReplacedConnectionState replaced(fake);
        EXPECT_EQ(connectionState().connectedState(), (ConnectedState{false, INTERNET_CONNECTION_CONFIGURED, 5}));
        // One query must reach the fake just once, neither repeated nor answered from elsewhere.
        EXPECT_EQ(fake.calls(), 1);
    }
    EXPECT_EQ(&connectionState(), system);
}

} // namespace
} // namespace platform::connection_state
