/*
 * Gets an encrypted app ticket from Steam and returns it as Base64 text. The request is
 * asynchronous: SteamUser answers by signal, the handlers store the outcome in a shared Reception,
 * and extract polls that until a ticket, a failure or an abort shows up. Failures are logged and
 * turned into a token with empty text, so callers must look at the text and not only at whether a
 * token is present.
 */
#include "zel/steam_handling/SteamTokenExtractor.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/clocks/WaitUntil.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/logging/Logging.h"
#include "zel/steam_sdk/SteamUser.h"

#include <QtCore/QByteArray>
#include <QtCore/QMetaObject>

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace zel::steam_handling {

namespace {

// What the two handlers receive. Shared with them, so that a handler still running on the main
// thread when extract returns touches nothing of the finished call's stack.
struct Reception {
    // The ticket is written by a handler and read by the waiting thread, which can be different
    // threads.
    std::mutex mutex; // guards ticket
    QByteArray ticket;
    std::atomic<bool> failed{false};
};

} // namespace

const std::string SteamTokenExtractor::tokenType{"steam_app_ticket"};

SteamTokenExtractor::SteamTokenExtractor(
    std::unique_ptr<steam_sdk::SteamUser> user, const fundamentals::SteadyClock& clock)
    : PlatformTokenExtractor(clock)
    , m_user(std::move(user))
    , m_clock(clock)
{
}

// Defined here, where SteamUser is a complete type, as the unique_ptr needs to delete it.
SteamTokenExtractor::~SteamTokenExtractor() = default;

const fundamentals::SupportedPlatform& SteamTokenExtractor::platform() const
{
    return fundamentals::platforms::steam;
}

fundamentals::Optional<SteamTokenExtractor::PlatformToken> SteamTokenExtractor::extract(
    const fundamentals::AbortSignal& abortSignal)
{
    try {
        logging::logDebug("Requesting steam ticket.");
        auto reception = std::make_shared<Reception>();
        // Connected before the request is made, so that a quick answer is not missed. The direct
        // connection runs the handler on the emitting thread at once, without needing an event
        // loop in the thread that waits. The lambda holds its own shared_ptr to the reception.
        const QMetaObject::Connection received = QObject::connect(
            m_user.get(), &steam_sdk::SteamUser::encryptedAppTicketReceived, m_user.get(),
            [reception](const QByteArray& ticket) {
                logging::logInformation("Received encrypted app ticket from Steam.");
                const std::lock_guard lock(reception->mutex);
                reception->ticket = ticket;
            },
            Qt::DirectConnection);
        const QMetaObject::Connection failed = QObject::connect(
            m_user.get(), &steam_sdk::SteamUser::encryptedAppTicketFailed, m_user.get(),
            [reception] {
                logging::logError("Failed to extract token from Steam.");
                reception->failed = true;
            },
            Qt::DirectConnection);
        // Disconnects on every way out, exceptions included, so handlers do not pile up on m_user
        // when extract is called again.
        const fundamentals::NamedDeferredAction disconnect("disconnecting SteamUser signals", [received, failed] {
            QObject::disconnect(received);
            QObject::disconnect(failed);
        });

        m_user->requestEncryptedAppTicket();
        fundamentals::waitUntil(
            [&] {
                // Abort and failure end the wait early. The lock below is held just for the look
                // at the ticket, so the handler can store it between polls. An empty ticket counts
                // as not yet received.
                if (abortSignal.isAborted() || reception->failed) {
                    return true;
                }
                const std::lock_guard lock(reception->mutex);
                return !reception->ticket.isEmpty();
            },
            m_clock, pollInterval, timeout);

        // Checked first, so an abort wins even when a ticket has arrived in the meantime.
        if (abortSignal.isAborted()) {
            logging::logDebug("Steam token extraction was aborted.");
            return PlatformToken{{}, tokenType};
        }
        if (reception->failed) {
            return PlatformToken{{}, tokenType};
        }
        const std::lock_guard lock(reception->mutex);
        // The ticket is binary, so it is encoded to travel as text: the bytes 1, 2, 3 become AQID.
        return PlatformToken{reception->ticket.toBase64(), tokenType};
    } catch (const error_handling::TracedError& error) {
        // TracedError is caught apart from the other exceptions because its text comes from
        // message() and not from what().
        logging::logError("Failed to extract token from Steam. Error: {}.", error.message());
        return PlatformToken{{}, tokenType};
    } catch (const std::exception& error) {
        logging::logError("Failed to extract token from Steam. Error: {}.", error.what());
        return PlatformToken{{}, tokenType};
    }
}

} // namespace zel::steam_handling
