/*
 * Reads reply bodies for worker threads and, while a limit is on, makes them claim bytes from a
 * shared allowance first. A reader raises m_consumed by its share, reads, and gives back what it
 * did not use; the timer tick deducts the consumed bytes from m_allowance, may add a refill,
 * reports the total through bytesDownloaded and wakes waiting readers. Claims work on atomics; the
 * mutex covers just the tick counter that readers sleep on. The clock has to run while a limit is
 * on, since a reader facing an empty bucket sleeps until a tick or the end of the limit.
 */
#include "zel/http/internals/LimitedDownloader.h"

#include "zel/json/JsonFiles.h"
#include "zel/logging/Logging.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace zel::http::internals {
namespace {

constexpr char readAllKey[] = "useReadAllWhenUnlimited";
constexpr char thirtyTwoBitTypeName[] = "int";
// A declared length is only a hint: the buffer never grows ahead of the arrived bytes by more.
constexpr qint64 reservationAhead = 64 * 1024;

// A plain integer, so that the time of the last tick fits in an atomic that both changeLimit and
// the timer slot write.
std::int64_t nanosecondsOf(fundamentals::SteadyClock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Reserves space from a usable Content-Length. Each early return leaves the body to grow by
// appending, so an odd header does not fail the download.
void prepareBuffer(QNetworkReply& reply, QByteArray& body)
{
    if (reply.operation() == QNetworkAccessManager::HeadOperation) {
        logging::logDebug(
            "Ignoring Content-Length header, because responses to HEAD requests have no data to download.");
        return;
    }
    if (!reply.hasRawHeader("Content-Length")) {
        logging::logDebug("Content-Length header was not sent. Reply buffer will dynamically change size as needed.");
        return;
    }
    const QByteArray text = reply.rawHeader("Content-Length");
    std::uint64_t length = 0;
    // from_chars accepts no sign or leading space here, and the end check refuses trailing text:
    // "12, 12" stops at the comma and counts as unusable. Lengths above 2147483647 are refused
    // too, because reserve is given an int.
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), length);
    if (error != std::errc() || end != text.constData() + text.size() || text.isEmpty()
        || length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        logging::logInformation("Unable to convert Content-Length header's value '{}' to a '{}' for use when reserving "
                                "the reply size. Buffer will dynamically change size as needed.",
            text.toStdString(), thirtyTwoBitTypeName);
        return;
    }
    // The server's number alone must not make every reply hold up to 2 GiB: reserve what has
    // arrived (and a little more); the buffer grows with the bytes that come.
    const qint64 bound = std::max<qint64>(reply.bytesAvailable(), reservationAhead);
    // With 200000 bytes arrived, a declared 10000000 reserves 200000 and a declared 5000 reserves
    // 5000; with 100 bytes arrived, 10000000 reserves 65536.
    body.reserve(static_cast<int>(std::min<qint64>(static_cast<qint64>(length), bound)));
}

} // namespace

LimitedDownloader::LimitedDownloader(const fundamentals::SteadyClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_readAllWhenUnlimited(json::readConfigValue<bool>(readAllKey, false))
    , m_bandwidthClock(this)
{
    // Queued signal connections look up argument types by name, so the type is registered under
    // the spelling that bytesDownloaded uses; the static makes this happen once.
    static const int uint64Type = qRegisterMetaType<std::uint64_t>("std::uint64_t");
    static_cast<void>(uint64Type);
    m_bandwidthClock.setTimerType(Qt::PreciseTimer);
    m_bandwidthClock.setInterval(sliceLength);
    connect(&m_bandwidthClock, &QTimer::timeout, this, &LimitedDownloader::onCalculateBandwidth);
    logging::logDebug("{} use readAll when download is unlimited.", m_readAllWhenUnlimited ? "Will" : "Won't");
}

LimitedDownloader::~LimitedDownloader()
{
    m_bandwidthClock.stop();
    // No reader may stay waiting for a tick that will not come.
    m_enabled = false;
    wakeReaders();
}

void LimitedDownloader::changeLimit(BytesPerSecond rate)
{
    const bool wasEnabled = m_enabled.load();
    const std::int64_t oldLimit = m_limitPerSlice.load();
    // Integer division by 200: 1000000 bytes per second become 5000 per slice and a bucket of
    // 50000, while 199 becomes 0, which means no limit.
    const auto newLimit = static_cast<std::int64_t>(rate.value / static_cast<std::uint64_t>(slicesPerSecond));
    if (newLimit == 0) {
        if (wasEnabled) {
            logging::logInformation("Bandwidth limit switched off.");
        }
        m_enabled = false;
        wakeReaders();
        return;
    }
    // Tick time, slice size and a full bucket are stored before m_enabled, so a reader that sees
    // the limit switched on finds an allowance to claim from, and the first refill counts from
    // this moment.
    m_lastTick = nanosecondsOf(m_clock.now());
    m_limitPerSlice = newLimit;
    m_allowance = bucketSlices * static_cast<std::uint64_t>(newLimit);
    m_enabled = true;
    if (wasEnabled) {
        if (newLimit != oldLimit) {
            logging::logInformation("Bandwidth limit changed to {} bytes per slice, was {}.", newLimit, oldLimit);
        }
    } else if (newLimit == oldLimit) {
        logging::logDebug("Bandwidth limit enabled and limit per slice is the same as last time {}.", newLimit);
    } else {
        logging::logDebug("Bandwidth limit enabled and changed to {} bytes per slice, was {}.", newLimit, oldLimit);
    }
}

void LimitedDownloader::switchOffLimit()
{
    if (m_enabled.load()) {
        logging::logInformation("Bandwidth limit switched off.");
    }
    // Cleared before the wake-up, because woken readers test this flag and would go back to
    // waiting for a share if it were still set.
    m_enabled = false;
    wakeReaders();
}

bool LimitedDownloader::isLimitEnabled() const noexcept
{
    return m_enabled.load();
}

void LimitedDownloader::startClock()
{
    m_bandwidthClock.start();
}

void LimitedDownloader::stopClock()
{
    m_bandwidthClock.stop();
}

bool LimitedDownloader::isClockRunning() const
{
    return m_bandwidthClock.isActive();
}

void LimitedDownloader::onCalculateBandwidth()
{
    const std::int64_t now = nanosecondsOf(m_clock.now());
    const std::int64_t previous = m_lastTick.exchange(now);
    std::uint64_t taken = 0;
    if (m_enabled.load()) {
        const auto perSlice = static_cast<std::uint64_t>(m_limitPerSlice.load());
        const std::uint64_t allowance = m_allowance.load();
        const std::uint64_t consumed = m_consumed.load();
        // Both values are unsigned, so an allowance below the consumption, possible after
        // changeLimit stored a smaller bucket, is not subtracted from; the bucket starts full
        // again.
        if (allowance < consumed) {
            m_allowance = bucketSlices * perSlice;
        } else if (allowance < bucketSlices * perSlice) {
            // The refill is the number of slices that passed since the previous tick (whole
            // milliseconds over the slice length), so a late tick refills more.
            const std::int64_t elapsedMilliseconds = std::max<std::int64_t>(now - previous, 0) / 1000 / 1000;
            // At 5000 bytes per slice, a tick 10 ms after the last one adds 10000 bytes. Fractions
            // of a millisecond are already cut off, so 5.9 ms counts as 5.
            const auto refill = static_cast<std::uint64_t>(static_cast<double>(elapsedMilliseconds)
                / static_cast<double>(sliceLength.count()) * static_cast<double>(perSlice));
            m_allowance = allowance - consumed + refill;
        } else {
            // A full bucket gets the deduction without a refill: 50000 with 8000 consumed becomes
            // 42000, and the next tick can add to that.
            m_allowance = allowance - consumed;
        }
        taken = m_consumed.exchange(0);
        wakeReaders();
    } else {
        // Unlimited chunk reads are counted as well, so their total is still reported.
        taken = m_consumed.exchange(0);
    }
    if (taken != 0) {
        emit bytesDownloaded(taken);
    }
}

void LimitedDownloader::wakeReaders()
{
    {
        // The counter changes under the mutex so that a reader between testing its condition and
        // falling asleep cannot miss the notification.
        const std::lock_guard lock(m_tickMutex);
        ++m_tickCount;
    }
    m_tick.notify_all();
}

std::int64_t LimitedDownloader::takeShare()
{
    while (m_enabled.load()) {
        std::uint64_t tick = 0;
        {
            // Noted before the allowance is examined: a tick arriving in between then ends the
            // wait below at once, whereas a later note would sleep through that refill.
            const std::lock_guard lock(m_tickMutex);
            tick = m_tickCount;
        }
        std::uint64_t consumed = m_consumed.load();
        while (true) {
            const std::uint64_t allowance = m_allowance.load();
            std::uint64_t share = consumed > allowance ? static_cast<std::uint64_t>(chunkSize) : allowance - consumed;
            share = std::min<std::uint64_t>(share, chunkSize);
            if (share == 0) {
                break;
            }
            // A failed exchange loads the current m_consumed into consumed and the share is worked
            // out afresh, so workers racing here do not claim the same bytes. With 300 bytes left
            // the share is 300, with 5000 left it is 1024.
            if (m_consumed.compare_exchange_weak(consumed, consumed + share)) {
                return static_cast<std::int64_t>(share);
            }
        }
        std::unique_lock lock(m_tickMutex);
        m_tick.wait(lock, [&] { return m_tickCount != tick || !m_enabled.load(); });
    }
    return 0;
}

QByteArray LimitedDownloader::readLimited(QNetworkReply& reply)
{
    // Decided once per reply, so a limit set during readAll does not slow this body. These bytes
    // bypass m_consumed and are therefore reported directly.
    if (m_readAllWhenUnlimited && !m_enabled.load()) {
        QByteArray body = reply.readAll();
        emit bytesDownloaded(static_cast<std::uint64_t>(body.size()));
        return body;
    }
    QByteArray body;
    prepareBuffer(reply, body);
    std::array<char, chunkSize> buffer{};
    while (true) {
        // Asked anew for each chunk, so a changed limit acts in the middle of a body. A 0 from
        // takeShare means the limit went off meanwhile, and a full chunk is read without a claim.
        const std::int64_t share = m_enabled.load() ? takeShare() : 0;
        const bool limited = share > 0;
        const std::int64_t chunk = limited ? share : chunkSize;
        // read reports failure as -1; raised to 0, it ends the loop like the end of the data, and
        // what was appended before is kept.
        const std::int64_t read = std::max<qint64>(reply.read(buffer.data(), chunk), 0);
        if (limited) {
            // Gives back the part of the share that was not read.
            m_consumed -= static_cast<std::uint64_t>(chunk - read);
        } else {
            m_consumed += static_cast<std::uint64_t>(read);
        }
        if (read <= 0) {
            break;
        }
        body.append(buffer.data(), static_cast<int>(read));
    }
    return body;
}

} // namespace zel::http::internals
