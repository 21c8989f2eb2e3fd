#pragma once

#include "zel/fundamentals/clocks/ExpirationTimer.h"
#include "zel/fundamentals/clocks/SimpleClock.h"

#include "platform/steam_sdk/SteamSdk.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <chrono>
#include <mutex>

namespace zel::steam_sdk::internals {

// Requests encrypted app tickets and keeps the last one for 60 seconds. Requests come from the
// token extractor's thread, answers from the main thread inside the callback pump.
class AppTicketCallbackHandler : public QObject, private ::platform::steam_sdk::EncryptedAppTicketListener {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds cacheLifetime{60};
    // The most a ticket may take.
    static constexpr int ticketBufferSize = 2048;

    // The clock must outlive the handler.
    AppTicketCallbackHandler(::platform::steam_sdk::SteamSdk& sdk, ::platform::steam_sdk::User& user,
        const fundamentals::SteadyClock& clock, QObject* parent);
    ~AppTicketCallbackHandler() override;
    AppTicketCallbackHandler(const AppTicketCallbackHandler&) = delete;
    AppTicketCallbackHandler& operator=(const AppTicketCallbackHandler&) = delete;

    // A ticket younger than 60 seconds is emitted at once, on the calling thread; otherwise a new
    // one is requested, replacing a request still pending, and its answer comes from the pump.
    void requestEncryptedAppTicket();

signals:
    void encryptedAppTicketReceived(QByteArray encryptedAppTicket);
    void encryptedAppTicketFailed();

private:
    void onEncryptedAppTicketResponse(
        const ::platform::steam_sdk::EncryptedAppTicketResponse& response, bool ioFailure) override;

    ::platform::steam_sdk::SteamSdk& m_sdk;
    ::platform::steam_sdk::User& m_user;
    // Guards the pending call, the cached ticket and its timer, which the requesting thread and
    // the pumping thread both use. Never held while a signal is emitted.
    std::mutex m_mutex;
    ::platform::steam_sdk::ApiCallHandle m_pendingCall = 0;
    QByteArray m_cachedTicket;
    fundamentals::ExpirationTimer<std::chrono::seconds> m_cacheTimer;
};

} // namespace zel::steam_sdk::internals
