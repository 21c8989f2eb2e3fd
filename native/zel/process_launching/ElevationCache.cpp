#include "zel/process_launching/ElevationCache.h"

#include <chrono>
#include <utility>

namespace zel::process_launching {

ElevationCache::ElevationCache(Clock now)
    : m_now(std::move(now))
{
}

bool ElevationCache::elevation(const ProcessIdentity& process, const std::function<bool()>& query)
{
    {
        const std::lock_guard lock(m_mutex);
        const std::size_t index = findLocked(process.pid);
        if (index != slotCount && m_slots[index].key == process) {
            m_lastUse[index] = m_now();
            return m_slots[index].elevated;
        }
    }

    // Two threads may ask about the same new process at once; the later store then lands in
    // the slot of the earlier one.
    const bool elevated = query();

    const std::lock_guard lock(m_mutex);
    const std::size_t index = slotForStoreLocked(process.pid);
    m_slots[index] = Slot{process, elevated, true};
    m_lastUse[index] = m_now();
    return elevated;
}

void ElevationCache::remove(Pid pid)
{
    const std::lock_guard lock(m_mutex);
    const std::size_t index = findLocked(pid);
    if (index != slotCount) {
        m_slots[index].used = false;
        m_lastUse[index] = 0;
    }
}

std::size_t ElevationCache::slotOf(const ProcessIdentity& process) const
{
    const std::lock_guard lock(m_mutex);
    const std::size_t index = findLocked(process.pid);
    return index != slotCount && m_slots[index].key == process ? index : slotCount;
}

std::size_t ElevationCache::findLocked(Pid pid) const
{
    for (std::size_t index = 0; index < slotCount; ++index) {
        if (m_slots[index].used && m_slots[index].key.pid == pid) {
            return index;
        }
    }
    return slotCount;
}

std::size_t ElevationCache::slotForStoreLocked(Pid pid) const
{
    // An entry for the same id, whether for this run or an ended one, is replaced in place.
    if (const std::size_t index = findLocked(pid); index != slotCount) {
        return index;
    }
    for (std::size_t index = 1; index < slotCount; ++index) {
        if (m_lastUse[index] < m_lastUse[index - 1]) {
            return index;
        }
    }
    return 0;
}

ElevationCache& processElevationCache()
{
    static ElevationCache cache([] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    });
    return cache;
}

} // namespace zel::process_launching
