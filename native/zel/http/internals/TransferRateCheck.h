#pragma once

#include "zel/http/TransferRateFloor.h"

#include <chrono>
#include <cstdint>
#include <deque>

namespace zel::http::internals {

// Judges one transfer against its rate floor from samples of the bytes it has moved so far, read
// on the caller's clock. Keeps the samples of one window. One thread.
class TransferRateCheck {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    TransferRateCheck(TransferRateFloor floor, TimePoint start);

    // Records that `total` bytes (a running count that never falls) had moved by `now`, and
    // answers whether fewer than the floor's bytes moved in the window before `now`. Each window
    // is counted from the last sample at or before its start, so one judged between samples may
    // be up to a sample interval longer. False until a whole window has passed since the start,
    // and always with the floor switched off.
    [[nodiscard]] bool isBelowFloor(TimePoint now, std::uint64_t total);

    // How often to sample: a sixtieth of the window (1 s for a minute), at least 10 ms.
    [[nodiscard]] std::chrono::milliseconds sampleInterval() const;

private:
    struct Sample {
        TimePoint time;
        std::uint64_t total = 0;
    };

    TransferRateFloor m_floor;
    // Oldest first; once a window has passed, the first is the last one at or before its start.
    std::deque<Sample> m_samples;
};

} // namespace zel::http::internals
