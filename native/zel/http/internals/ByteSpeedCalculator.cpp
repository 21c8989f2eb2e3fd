/*
 * Collects byte counts from other threads and turns them into a smoothed rate on a timer tick.
 * addBytes only appends to the pending list under the mutex; onCalculateSpeed sums and empties
 * that list, divides by the time since the newest sample and averages the result with the samples
 * in the ring. Listeners hear of a tick only when the average has changed.
 */
#include "zel/http/internals/ByteSpeedCalculator.h"

#include <algorithm>
#include <numeric>

namespace zel::http::internals {

ByteSpeedCalculator::ByteSpeedCalculator(const fundamentals::SteadyClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_timer(this)
{
    // A queued connection can carry the rate to another thread only if Qt knows the type.
    registerBytesPerSecondMetaType();
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &ByteSpeedCalculator::onCalculateSpeed);
}

ByteSpeedCalculator::~ByteSpeedCalculator()
{
    m_timer.stop();
    m_calculating = false;
    emit speedUpdated(BytesPerSecond{0});
}

void ByteSpeedCalculator::startCalculations()
{
    m_calculating = true;
    m_timer.start();
}

void ByteSpeedCalculator::stopCalculations()
{
    m_timer.stop();
    m_calculating = false;
    reset();
}

bool ByteSpeedCalculator::isCalculating() const
{
    return m_calculating.load();
}

void ByteSpeedCalculator::reset()
{
    const std::lock_guard lock(m_mutex);
    m_pending.clear();
    for (auto& sample : m_samples) {
        sample.reset();
    }
    m_nextSample = 0;
    m_lastRate = 0;
}

void ByteSpeedCalculator::addBytes(std::uint64_t bytes)
{
    if (!m_calculating.load()) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_pending.push_back(bytes);
}

void ByteSpeedCalculator::onCalculateSpeed()
{
    std::uint64_t published = 0;
    std::uint64_t result = 0;
    {
        const std::lock_guard lock(m_mutex);
        published = m_lastRate;
        const std::uint64_t sum = std::accumulate(m_pending.begin(), m_pending.end(), std::uint64_t{0});
        m_pending.clear();
        const std::int64_t now
            = std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock.now().time_since_epoch()).count();
        std::int64_t latest = 0;
        std::uint64_t previousTotal = 0;
        for (const auto& sample : m_samples) {
            if (sample.hasValue()) {
                latest = std::max(latest, sample.value().time);
                previousTotal += sample.value().rate;
            }
        }
        const std::int64_t elapsed = (now - latest) / 1'000'000;
        if (elapsed == 0) {
            result = m_lastRate;
        } else {
            const auto rate
                = static_cast<std::uint64_t>(static_cast<double>(sum) / (static_cast<double>(elapsed) / 1000.0));
            m_samples[m_nextSample] = Sample{now, rate};
            m_nextSample = static_cast<std::uint16_t>((m_nextSample + 1) % sampleCount);
            // previousTotal was summed before the oldest slot was overwritten, so six rates are
            // averaged: a new rate of 600 and five earlier ones totalling 3000 give 3600 / 6 =
            // 600.
            result = (rate + previousTotal) / (sampleCount + 1);
            m_lastRate = result;
        }
    }
    // Emitted after the lock is released, because a directly connected slot that calls addBytes
    // would otherwise block on m_mutex.
    if (result != published) {
        emit speedUpdated(BytesPerSecond{result});
    }
}

} // namespace zel::http::internals
