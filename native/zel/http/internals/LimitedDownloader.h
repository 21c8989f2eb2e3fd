#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/http/BytesPerSecond.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class QNetworkReply;

namespace zel::http::internals {

// Reads the bodies of finished replies for the workers of one request queue processor and can
// hold their total download rate to a limit: a token bucket of up to ten 5 ms slices, refilled by
// a 5 ms clock on the owner's thread and shared by every worker without a lock.
class LimitedDownloader : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds sliceLength{5};
    static constexpr std::int64_t slicesPerSecond = 200;
    // The bucket holds this many slices' worth of bytes.
    static constexpr std::uint64_t bucketSlices = 10;
    static constexpr std::int64_t chunkSize = 1024;

    // Reads the shared configuration's read-all switch once. The clock times the refills.
    explicit LimitedDownloader(const fundamentals::SteadyClock& clock, QObject* parent = nullptr);
    ~LimitedDownloader() override;
    LimitedDownloader(const LimitedDownloader&) = delete;
    LimitedDownloader& operator=(const LimitedDownloader&) = delete;

    // Any thread. A rate below 200 bytes per second switches the limit off.
    void changeLimit(BytesPerSecond rate);
    // Any thread.
    void switchOffLimit();
    [[nodiscard]] bool isLimitEnabled() const noexcept;

    // The body of a finished reply, read within the limit; what was read before a read error.
    // On a worker thread; waits for the clock when the bucket is empty.
    [[nodiscard]] QByteArray readLimited(QNetworkReply& reply);

    // The clock runs while the processor has workers. On the owner's thread.
    void startClock();
    void stopClock();
    [[nodiscard]] bool isClockRunning() const;

    // The bucket's state, for diagnostics.
    [[nodiscard]] std::uint64_t allowance() const noexcept { return m_allowance.load(); }
    [[nodiscard]] std::uint64_t consumed() const noexcept { return m_consumed.load(); }
    [[nodiscard]] bool readsAllWhenUnlimited() const noexcept { return m_readAllWhenUnlimited; }

signals:
    // The bytes read since the previous tick.
    void bytesDownloaded(std::uint64_t bytes);

private slots:
    // Every tick of the clock.
    void onCalculateBandwidth();

private:
    // A share of the allowance (at most a chunk), waiting for ticks while there is none; nothing
    // once the limit is off.
    [[nodiscard]] std::int64_t takeShare();
    void wakeReaders();

    const fundamentals::SteadyClock& m_clock;
    std::atomic<std::int64_t> m_limitPerSlice{0};
    std::atomic<bool> m_enabled{false};
    std::atomic<std::uint64_t> m_consumed{0};
    std::atomic<std::uint64_t> m_allowance{0};
    std::mutex m_tickMutex; // guards m_tickCount; readers wait on m_tick for the next tick
    std::condition_variable m_tick;
    std::uint64_t m_tickCount = 0;
    std::atomic<std::int64_t> m_lastTick{0};
    bool m_readAllWhenUnlimited;
    QTimer m_bandwidthClock;
};

} // namespace zel::http::internals
