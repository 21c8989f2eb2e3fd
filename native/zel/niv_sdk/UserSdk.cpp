/*
 * Turns the SDK's callback-style sign-in and ticket requests into blocking calls. Each call sets
 * up a shared state and a listener, connects handlers that fill the state, sends the request,
 * checks for an immediate error and then polls the state until it is settled or time runs out.
 * Handlers run on the thread that delivers the callback while the caller polls on its own, hence
 * the mutexes and the atomic flag. The ticket request does not check the sign-in itself, so signIn
 * has to come first.
 */
#include "zel/niv_sdk/UserSdk.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/clocks/WaitUntil.h"
#include "zel/json/Stringify.h"
#include "zel/logging/Logging.h"
#include "zel/niv_sdk/NivSdkListeners.h"

#include "platform/vessa_sdk/VessaSdk.h"

#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace zel::niv_sdk {

namespace {

using ::platform::vessa_sdk::VessaSdk;

// The store client's own options of a sign-in through it.
constexpr bool signInRequiresOnline = true;
constexpr std::uint32_t signInMode = 3;

const std::string ticketFailure{"Failed to extract token from Niv."};

// What the handlers receive. Shared with them, so that a handler still running on the main
// thread when the call returns touches nothing of the finished call's stack.
struct SignInState {
    // Success sets both flags and failure only finished, so finished without succeeded means that
    // the sign-in was refused.
    std::mutex mutex; // guards both flags
    bool succeeded = false;
    bool finished = false;
};

// A filled ticket means success and failed means failure; while neither holds, the answer is still
// awaited.
struct TicketState {
    std::mutex mutex; // guards ticket
    QByteArray ticket;
    std::atomic<bool> failed{false};
};

::platform::vessa_sdk::User& userOf(VessaSdk& sdk)
{
    ::platform::vessa_sdk::User* user = sdk.user();
    if (user == nullptr) {
        throw error_handling::TracedError("The Vessa SDK offers no user interface.");
    }
    return *user;
}

} // namespace

UserSdk::UserSdk(QObject* parent, VessaSdk& sdk, const fundamentals::SteadyClock& clock)
    : QObject(parent)
    , m_sdk(sdk)
    , m_clock(clock)
{
}

UserSdk::~UserSdk() = default;

void UserSdk::signIn()
{
    const std::lock_guard lock(m_signInMutex);
    ::platform::vessa_sdk::User& user = userOf(m_sdk);
    if (user.isSignedIn()) {
        return;
    }
    logging::logDebug("Signing in to VessaSdk.");

    const auto state = std::make_shared<SignInState>();
    // Declared before the disconnection, so that it goes after it.
    const auto listener = std::make_unique<internals::SignInListener>(m_sdk);
    // The direct connection is essential. The listener belongs to the calling thread, which is
    // about to block in waitUntil; a queued handler would wait for that thread's event loop and
    // the answer would not be seen in time.
    const QMetaObject::Connection succeeded = QObject::connect(
        listener.get(), &internals::SignInListener::signInSuccess, listener.get(),
        [state] {
            logging::logInformation("Signing in to VessaSdk succeeded.");
            const std::lock_guard stateLock(state->mutex);
            state->succeeded = true;
            state->finished = true;
        },
        Qt::DirectConnection);
    const QMetaObject::Connection failed = QObject::connect(
        listener.get(), &internals::SignInListener::signInFailure, listener.get(),
        [state] {
            const std::lock_guard stateLock(state->mutex);
            state->finished = true;
        },
        Qt::DirectConnection);
    // Locals go in reverse order, also when an exception leaves: first the signals are cut, then
    // the listener unregisters and is freed.
    const fundamentals::NamedDeferredAction disconnect("disconnecting SignInListener signals", [succeeded, failed] {
        QObject::disconnect(succeeded);
        QObject::disconnect(failed);
    });

    user.signInWithClient(signInRequiresOnline, signInMode, listener.get());
    // A request that fails at once is reported here, without waiting for a callback that may not
    // come.
    if (const auto error = m_sdk.lastError()) {
        throw error_handling::TracedError(fmt::format("Signing in to VessaSdk failed. Error: {}", error->message));
    }
    // Polling every 100 ms for at most 4 seconds gives roughly 40 looks at the flag. The lock is
    // held only for each look, so the handlers can get in between.
    fundamentals::waitUntil(
        [&state] {
            const std::lock_guard stateLock(state->mutex);
            return state->finished;
        },
        m_clock, pollInterval, signInTimeout);

    const std::lock_guard stateLock(state->mutex);
    if (!state->succeeded) {
        throw error_handling::TracedError("Signing in to VessaSdk failed.");
    }
}

QByteArray UserSdk::requestEncryptedAppTicketAlreadySigned()
{
    logging::logDebug("Requesting EncryptedAppTicket.");
    ::platform::vessa_sdk::User& user = userOf(m_sdk);
    ::platform::vessa_sdk::Friends* friends = m_sdk.friends();
    if (friends == nullptr) {
        throw error_handling::TracedError("The Vessa SDK offers no friends interface.");
    }

    const auto state = std::make_shared<TicketState>();
    // Declared before the disconnection, so that it goes after it.
    const auto listener = std::make_unique<internals::EncryptedAppTicketListener>(m_sdk);
    // A local reference lets the handler capture the SDK directly instead of this.
    VessaSdk& sdk = m_sdk;
    const QMetaObject::Connection retrieved = QObject::connect(
        listener.get(), &internals::EncryptedAppTicketListener::encryptedAppTicketRetrieved, listener.get(),
        [state, &sdk, &user] {
            logging::logInformation("Successful request for encrypted app ticket.");
            std::array<char, ticketBufferSize> buffer{};
            std::uint32_t length = 0;
            user.encryptedAppTicket(buffer.data(), ticketBufferSize, &length);
            // The error is read straight after the fetch, before another SDK call could change it.
            // Setting failed ends the wait at the next poll instead of at the timeout.
            if (const auto error = sdk.lastError()) {
                logging::logError("Failed to get NIV encrypted app ticket. Error: {}", error->message);
                state->failed = true;
                return;
            }
            const std::lock_guard stateLock(state->mutex);
            // The reported length is capped at the buffer: 240 copies 240 bytes, while 1500 would
            // copy 1024 and not read past the end. QByteArray makes its own copy, so the buffer
            // may go when the handler returns.
            state->ticket = QByteArray(buffer.data(), static_cast<int>(std::min(length, ticketBufferSize)));
        },
        Qt::DirectConnection);
    const QMetaObject::Connection failed = QObject::connect(
        listener.get(), &internals::EncryptedAppTicketListener::encryptedAppTicketFailed, listener.get(),
        [state] {
            logging::logError("{}", ticketFailure);
            state->failed = true;
        },
        Qt::DirectConnection);
    const fundamentals::NamedDeferredAction disconnect(
        "disconnecting EncryptedAppTicketListener signals", [retrieved, failed] {
            QObject::disconnect(retrieved);
            QObject::disconnect(failed);
        });

    // The name reaches the text only through the JSON writer, which escapes it.
    Poco::JSON::Object userData;
    userData.set("username", friends->userName());
    const std::string userDataText = json::stringify(userData);
    logging::logDebug("Adding user data to the RequestEncryptedAppTicket: {}", userDataText);

    // The text goes in as pointer and size. userDataText is a local of the whole call, so it stays
    // valid through the wait below.
    user.requestEncryptedAppTicket(
        userDataText.data(), static_cast<std::uint32_t>(userDataText.size()), listener.get());
    if (const auto error = m_sdk.lastError()) {
        throw error_handling::TracedError(
            fmt::format("Failed to request NIV encrypted app ticket. Error: {}", error->message));
    }
    fundamentals::waitUntil(
        [&state] {
            // The atomic flag can be read without the mutex. An empty ticket does not count as an
            // answer, so a reported length of 0 keeps the wait going until the timeout.
            if (state->failed) {
                return true;
            }
            const std::lock_guard stateLock(state->mutex);
            return !state->ticket.isEmpty();
        },
        m_clock, pollInterval, ticketTimeout);

    // Failure is checked before the ticket is used, because the wait ends in the same way for both
    // outcomes.
    if (state->failed) {
        throw error_handling::TracedError(ticketFailure);
    }
    // The return value is copied before the lock is released, so a handler that is still running
    // cannot change the ticket during the copy.
    const std::lock_guard stateLock(state->mutex);
    return state->ticket;
}

} // namespace zel::niv_sdk
