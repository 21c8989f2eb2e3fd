/*
 * Reports whether the machine has an internet connection to use, from one query of the platform's
 * connection state, and turns that state's flags into a readable phrase. Here the phrase only
 * feeds the trace log and has no part in the answer.
 */
#include "zel/http/InternetConnection.h"

#include "platform/connection_state/ConnectionState.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

namespace zel::http {

namespace connection = platform::connection_state;

bool isInternetConnectionAvailable()
{
    const connection::ConnectedState state = connection::connectionState().connectedState();
    if (!state.connected) {
        logging::logWarning("Failed to get network interface status, error code {}.", state.errorCode);
    } else if (logging::isDefaultLevelEnabled(logging::Level::Trace)) {
        logging::logTrace("The network interface has {} and the local system {}.",
            "at least one connection to the internet available", describeConnectionFlags(state.flags));
    }
    // A connection that is configured but not up at the moment also counts, so true does not
    // promise that a request will get through.
    return state.connected || (state.flags & connection::INTERNET_CONNECTION_CONFIGURED) != 0;
}

std::string describeConnectionFlags(std::uint32_t flags)
{
    // Each text is a verb phrase that completes "the local system ..."; the table's order sets the
    // order of the phrases.
    static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 6> flagTexts = {{
        {connection::INTERNET_CONNECTION_CONFIGURED,
            "has a valid connection to the internet, but it might or might not be currently connected"},
        {connection::INTERNET_CONNECTION_LAN, "uses a local area network to connect to the internet"},
        {connection::INTERNET_CONNECTION_MODEM, "uses a modem to connect to the internet"},
        {connection::INTERNET_CONNECTION_OFFLINE, "is in offline mode"},
        {connection::INTERNET_CONNECTION_PROXY, "uses a proxy server to connect to the internet"},
        {connection::INTERNET_RAS_INSTALLED, "has RAS installed"},
    }};
    std::string description;
    for (const auto& [flag, text] : flagTexts) {
        if ((flags & flag) != 0) {
            description += description.empty() ? "" : " and ";
            description += text;
        }
    }
    // Unknown bits are left out when a known flag is set; flags of 0 give "is in the state 0".
    return description.empty() ? fmt::format("is in the state {}", flags) : description;
}

} // namespace zel::http
