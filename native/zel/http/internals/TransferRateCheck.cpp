/*
 * Keeps running byte totals over a sliding window and compares their growth with a floor, starting
 * from a zero sample at the start time.
 */
#include "zel/http/internals/TransferRateCheck.h"

#include <algorithm>

namespace zel::http::internals {
namespace {

constexpr std::chrono::milliseconds shortestSampleInterval{10};
constexpr int samplesPerWindow = 60;

} // namespace

TransferRateCheck::TransferRateCheck(TransferRateFloor floor, TimePoint start)
    : m_floor(floor)
    , m_samples{Sample{start, 0}}
{
}

bool TransferRateCheck::isBelowFloor(TimePoint now, std::uint64_t total)
{
    if (m_floor.bytes == 0 || m_floor.window <= std::chrono::milliseconds::zero()) {
        return false;
    }
    // Never below the previous total, so the unsigned subtraction at the end cannot wrap.
    m_samples.push_back(Sample{now, std::max(total, m_samples.back().total)});
    const TimePoint windowStart = now - m_floor.window;
    if (m_samples.front().time > windowStart) {
        return false;
    }
    // With a window start of 40 s and samples at 39, 40 and 41 s, the first is dropped and 40 s
    // becomes the baseline.
    while (m_samples.size() > 1 && m_samples[1].time <= windowStart) {
        m_samples.pop_front();
    }
    return m_samples.back().total - m_samples.front().total < m_floor.bytes;
}

std::chrono::milliseconds TransferRateCheck::sampleInterval() const
{
    // A 300 ms window gives 5 ms, raised to 10 ms.
    return std::max(m_floor.window / samplesPerWindow, shortestSampleInterval);
}

} // namespace zel::http::internals
