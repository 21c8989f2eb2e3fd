#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <chrono>
#include <mutex>

namespace platform::vessa_sdk {
class VessaSdk;
}

namespace zel::niv_sdk {

// The player as the running group store client knows them: sign-in and encrypted app tickets.
// Both calls block while the main thread's data pump delivers the SDK's answers, so they must
// never run on the main thread.
class UserSdk : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{100};
    static constexpr std::chrono::seconds signInTimeout{4};
    static constexpr std::chrono::seconds ticketTimeout{3};
    // The most a ticket may take.
    static constexpr std::uint32_t ticketBufferSize = 1024;

    // The SDK and the clock must outlive the object.
    UserSdk(QObject* parent, ::platform::vessa_sdk::VessaSdk& sdk,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
    ~UserSdk() override;
    UserSdk(const UserSdk&) = delete;
    UserSdk& operator=(const UserSdk&) = delete;

    // Signs in through the store client unless the SDK already has a signed-in user. One sign-in
    // at a time. Throws TracedError, or TimeoutError after 4 seconds without an answer.
    void signIn();

    // The encrypted app ticket of the signed-in user, who must be signed in already. Throws
    // TracedError, or TimeoutError after 3 seconds without an answer.
    [[nodiscard]] QByteArray requestEncryptedAppTicketAlreadySigned();

private:
    ::platform::vessa_sdk::VessaSdk& m_sdk;
    const fundamentals::SteadyClock& m_clock;
    // Held for the whole of signIn, so that a second sign-in waits for the first and then finds
    // the user signed in; guards no data.
    std::mutex m_signInMutex;
};

} // namespace zel::niv_sdk
