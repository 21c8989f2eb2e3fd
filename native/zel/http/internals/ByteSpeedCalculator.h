#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/BytesPerSecond.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zel::http::internals {

// Turns the byte counts of a processor's downloader into a transfer rate once a second: the mean
// of the newest measurement and the five before it (missing ones count as 0).
class ByteSpeedCalculator : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds interval{1000};
    static constexpr std::size_t sampleCount = 5;

    explicit ByteSpeedCalculator(const fundamentals::SteadyClock& clock, QObject* parent = nullptr);
    // Publishes 0 before it goes.
    ~ByteSpeedCalculator() override;
    ByteSpeedCalculator(const ByteSpeedCalculator&) = delete;
    ByteSpeedCalculator& operator=(const ByteSpeedCalculator&) = delete;

    // On the owner's thread. Stopping also forgets every count and sample.
    void startCalculations();
    void stopCalculations();
    [[nodiscard]] bool isCalculating() const;

signals:
    void speedUpdated(zel::http::BytesPerSecond speed);

public slots:
    // Counts only while calculating; any thread.
    void addBytes(std::uint64_t bytes);

private slots:
    void onCalculateSpeed();

private:
    struct Sample {
        std::int64_t time = 0; // steady clock, nanoseconds
        std::uint64_t rate = 0;
    };

    void reset();

    const fundamentals::SteadyClock& m_clock;
    QTimer m_timer;
    std::atomic<bool> m_calculating{false};
    std::mutex m_mutex; // guards the members below
    std::vector<std::uint64_t> m_pending;
    std::array<fundamentals::Optional<Sample>, sampleCount> m_samples;
    std::uint16_t m_nextSample = 0;
    std::uint64_t m_lastRate = 0;
};

} // namespace zel::http::internals
