#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/http/BytesPerSecond.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <chrono>
#include <cstdint>
#include <vector>

namespace zel::http::internals {

// Averages the rates a processor publishes over a longer period, for the logs: each rate counts
// for the time until the next one arrived. On the owner's thread.
class ConfigurableSpeedCalculator : public QObject {
    Q_OBJECT

public:
    ConfigurableSpeedCalculator(
        std::chrono::milliseconds period, const fundamentals::SteadyClock& clock, QObject* parent = nullptr);
    // Publishes 0 before it goes.
    ~ConfigurableSpeedCalculator() override;
    ConfigurableSpeedCalculator(const ConfigurableSpeedCalculator&) = delete;
    ConfigurableSpeedCalculator& operator=(const ConfigurableSpeedCalculator&) = delete;

    // Starts the timer with the period.
    void start();
    void stop();
    [[nodiscard]] std::chrono::milliseconds period() const noexcept { return m_period; }

signals:
    void speedUpdated(zel::http::BytesPerSecond speed);

public slots:
    void onSpeedUpdated(zel::http::BytesPerSecond speed);

private slots:
    void onCalculateAverageSpeed();

private:
    struct Received {
        BytesPerSecond rate;
        fundamentals::SteadyClock::time_point time;
    };

    const fundamentals::SteadyClock& m_clock;
    std::vector<Received> m_received;
    std::uint64_t m_lastAverage = 0;
    BytesPerSecond m_latest;
    std::chrono::milliseconds m_period;
    QTimer m_timer;
};

} // namespace zel::http::internals
