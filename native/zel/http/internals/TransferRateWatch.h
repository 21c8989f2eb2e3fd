#pragma once

#include "zel/http/internals/TransferRateCheck.h"

#include <QtCore/QTimer>

#include <cstdint>
#include <string>

class QNetworkReply;

namespace zel::http::internals {

// Holds one reply to its request's rate floor: counts the bytes it moves either way, samples them
// on a timer and aborts the reply once they fall below the floor. The timer runs in real time, so
// the samples are read on the steady clock, not on the client's clock, which a test may move.
// Built and destroyed on the worker thread that waits for the reply, whose event loop runs the
// timer.
class TransferRateWatch {
public:
    TransferRateWatch(
        QNetworkReply& reply, TransferRateFloor floor, std::uint64_t requestId, std::string processorName);
    TransferRateWatch(const TransferRateWatch&) = delete;
    TransferRateWatch& operator=(const TransferRateWatch&) = delete;
    ~TransferRateWatch();

    // Whether this watch aborted the reply: the request ends as timed out.
    [[nodiscard]] bool hasAbortedReply() const noexcept { return m_aborted; }

private:
    void addProgress(qint64 done, std::uint64_t& last);
    void onSample();

    QNetworkReply& m_reply;
    TransferRateFloor m_floor;
    std::uint64_t m_requestId;
    std::string m_processorName;
    TransferRateCheck m_check;
    std::uint64_t m_total = 0;
    std::uint64_t m_lastReceived = 0;
    std::uint64_t m_lastSent = 0;
    bool m_aborted = false;
    // The connections' context too: they end with the watch.
    QTimer m_timer;
};

} // namespace zel::http::internals
