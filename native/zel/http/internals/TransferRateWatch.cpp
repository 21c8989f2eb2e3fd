/*
 * Ends a network reply whose transfer falls below a required rate. Progress signals feed one
 * running total of bytes, a timer hands that total to the rate check, and a reply found too slow
 * is aborted and remembered as such. Signal handlers and timer share the counters without a lock,
 * so they must run on one thread.
 */
#include "zel/http/internals/TransferRateWatch.h"

#include "zel/logging/Logging.h"

#include <QtNetwork/QNetworkReply>

#include <chrono>
#include <utility>

namespace zel::http::internals {

TransferRateWatch::TransferRateWatch(
    QNetworkReply& reply, TransferRateFloor floor, std::uint64_t requestId, std::string processorName)
    : m_reply(reply)
    , m_floor(floor)
    , m_requestId(requestId)
    , m_processorName(std::move(processorName))
    , m_check(floor, std::chrono::steady_clock::now())
{
    // A floor of zero bytes turns the watch off: nothing is connected, the timer never starts and
    // hasAbortedReply stays false.
    if (floor.bytes == 0) {
        return;
    }
    QObject::connect(
        &reply, &QNetworkReply::downloadProgress, &m_timer,
        [this](qint64 received, qint64 /*total*/) { addProgress(received, m_lastReceived); }, Qt::DirectConnection);
    QObject::connect(
        &reply, &QNetworkReply::uploadProgress, &m_timer,
        [this](qint64 sent, qint64 /*total*/) { addProgress(sent, m_lastSent); }, Qt::DirectConnection);
    QObject::connect(&reply, &QNetworkReply::finished, &m_timer, &QTimer::stop, Qt::DirectConnection);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { onSample(); });
    m_timer.start(m_check.sampleInterval());
}

TransferRateWatch::~TransferRateWatch() = default;

void TransferRateWatch::addProgress(qint64 done, std::uint64_t& last)
{
    if (done < 0) {
        return;
    }
    // A redirect starts the count of the next reply from zero.
    const auto value = static_cast<std::uint64_t>(done);
    // Readings of 100, 250 and then 40 add 100, 150 and 40, so the total becomes 290.
    m_total += value >= last ? value - last : value;
    last = value;
}

void TransferRateWatch::onSample()
{
    if (m_reply.isFinished() || !m_check.isBelowFloor(std::chrono::steady_clock::now(), m_total)) {
        return;
    }
    m_timer.stop();
    // Set before abort(), which emits finished, so that code run by that signal already sees who
    // ended the reply.
    m_aborted = true;
    logging::logWarning("Reply ID {} moved fewer than {} bytes in the last {} ms; it is ended as timed out in the "
                        "'{}' processor.",
        m_requestId, m_floor.bytes, m_floor.window.count(), m_processorName);
    m_reply.abort();
}

} // namespace zel::http::internals
