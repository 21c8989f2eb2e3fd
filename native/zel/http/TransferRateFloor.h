#pragma once

#include <chrono>
#include <cstdint>

namespace zel::http {

// The least a transfer must move while it is incomplete: fewer than `bytes` within the last
// `window` ends it as timed out. The transfer timeout restarts with every byte, so it never ends
// a server that trickles. The default, 20 bytes a minute, lets a link at one byte every 2 s
// through and ends one at a byte every 5 s about a minute after its start. No bytes switch the
// floor off.
struct TransferRateFloor {
    std::chrono::milliseconds window{std::chrono::minutes(1)};
    std::uint64_t bytes = 20;

    friend bool operator==(const TransferRateFloor&, const TransferRateFloor&) = default;
};

} // namespace zel::http
