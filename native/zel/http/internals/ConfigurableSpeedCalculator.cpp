/*
 * Weights the received rates by how long they held and publishes their average once per period.
 * onSpeedUpdated stores a rate with its arrival time; the timer's slot adds up the list, publishes
 * a changed result and empties the list for the next period.
 */
#include "zel/http/internals/ConfigurableSpeedCalculator.h"

namespace zel::http::internals {

ConfigurableSpeedCalculator::ConfigurableSpeedCalculator(
    std::chrono::milliseconds period, const fundamentals::SteadyClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_period(period)
    , m_timer(this)
{
    registerBytesPerSecondMetaType();
    connect(&m_timer, &QTimer::timeout, this, &ConfigurableSpeedCalculator::onCalculateAverageSpeed);
}

ConfigurableSpeedCalculator::~ConfigurableSpeedCalculator()
{
    m_timer.stop();
    emit speedUpdated(BytesPerSecond{0});
}

void ConfigurableSpeedCalculator::start()
{
    m_timer.start(m_period);
}

void ConfigurableSpeedCalculator::stop()
{
    m_timer.stop();
}

void ConfigurableSpeedCalculator::onSpeedUpdated(BytesPerSecond speed)
{
    m_received.push_back({speed, m_clock.now()});
    m_latest = speed;
}

void ConfigurableSpeedCalculator::onCalculateAverageSpeed()
{
    // With no new rate in this period, the latest one is taken to have held throughout, and is
    // published unless it already was.
    if (m_received.empty()) {
        if (m_latest.value != m_lastAverage) {
            m_lastAverage = m_latest.value;
            emit speedUpdated(m_latest);
        }
        return;
    }
    const auto now = m_clock.now();
    const auto period = static_cast<std::uint64_t>(m_period.count());
    std::uint64_t sum = 0;
    for (std::size_t index = 0; index < m_received.size(); ++index) {
        const auto end = index + 1 < m_received.size() ? m_received[index + 1].time : now;
        const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(end - m_received[index].time);
        if (period != 0 && duration.count() > 0) {
            // A rate of 800 that held for 2500 ms of a 10000 ms period adds 2500 * 800 / 10000 =
            // 200. Durations under one millisecond truncate to 0 and add nothing.
            sum += static_cast<std::uint64_t>(duration.count()) * m_received[index].rate.value / period;
        }
    }
    if (sum != m_lastAverage) {
        m_lastAverage = sum;
        emit speedUpdated(BytesPerSecond{sum});
    }
    m_received.clear();
}

} // namespace zel::http::internals
