#pragma once

#include "zel/process_launching/Pid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zel::process_launching {

// One run of a process. An id is handed out again once its process has gone, so the id alone
// would let a new process inherit the answer of an old one; the start time tells them apart.
struct ProcessIdentity {
    Pid pid;
    // Clock ticks after boot at which the process started.
    std::uint64_t startTime = 0;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// Remembers whether processes run elevated, in 256 slots. New entries fill the slots in order;
// once all are used, an entry replaces the slot that follows the first drop in the sequence of
// last-use times, so the slots are reused round the ring, skipping those refreshed meanwhile.
// May be used from any thread.
class ElevationCache {
public:
    static constexpr std::size_t slotCount = 256;
    // Nanoseconds of a steady clock; never 0 once running.
    using Clock = std::function<std::int64_t()>;

    explicit ElevationCache(Clock now);
    ElevationCache(const ElevationCache&) = delete;
    ElevationCache& operator=(const ElevationCache&) = delete;

    // The kept answer for this process, refreshing its slot; otherwise the answer of the query,
    // which runs without the lock and is stored afterwards. What the query throws passes through
    // and stores nothing.
    [[nodiscard]] bool elevation(const ProcessIdentity& process, const std::function<bool()>& query);
    // Forgets the process of this id, whichever run of it is kept.
    void remove(Pid pid);

    // The slot that holds this process, or slotCount when none does.
    [[nodiscard]] std::size_t slotOf(const ProcessIdentity& process) const;

private:
    struct Slot {
        ProcessIdentity key;
        bool elevated = false;
        bool used = false;
    };

    [[nodiscard]] std::size_t findLocked(Pid pid) const;
    [[nodiscard]] std::size_t slotForStoreLocked(Pid pid) const;

    Clock m_now;
    mutable std::mutex m_mutex; // guards m_slots and m_lastUse
    std::array<Slot, slotCount> m_slots{};
    // 0 for a slot never used or emptied.
    std::array<std::int64_t, slotCount> m_lastUse{};
};

// The cache of this process, on the steady clock; made on first use.
[[nodiscard]] ElevationCache& processElevationCache();

} // namespace zel::process_launching
