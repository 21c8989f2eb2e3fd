#include "zel/steam_sdk/AppTicketCallbackHandler.h"

#include "zel/logging/Logging.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <array>
#include <cstdint>
#include <string>

namespace zel::steam_sdk::internals {

namespace sdk = ::platform::steam_sdk;

AppTicketCallbackHandler::AppTicketCallbackHandler(
    sdk::SteamSdk& steamSdk, sdk::User& user, const fundamentals::SteadyClock& clock, QObject* parent)
    : QObject(parent)
    , m_sdk(steamSdk)
    , m_user(user)
    , m_cacheTimer{true, clock.now(), &clock, std::chrono::seconds::zero()}
{
}

AppTicketCallbackHandler::~AppTicketCallbackHandler()
{
    const std::lock_guard lock(m_mutex);
    if (m_pendingCall != 0) {
        m_sdk.unregisterCallResult(m_pendingCall, this);
    }
}

void AppTicketCallbackHandler::requestEncryptedAppTicket()
{
    QByteArray cached;
    bool useCached = false;
    {
        const std::lock_guard lock(m_mutex);
        useCached = !m_cacheTimer.isExpired();
        if (useCached) {
            cached = m_cachedTicket;
        }
    }
    if (useCached) {
        logging::logDebug("Found cached AppTicket value.");
        emit encryptedAppTicketReceived(cached);
        return;
    }

    sdk::Friends* friends = m_sdk.friends();
    if (friends == nullptr) {
        // Without the player's name no ticket can be asked for; waiting would only time out.
        logging::logError("The Steam friends interface is missing, no app ticket can be requested.");
        emit encryptedAppTicketFailed();
        return;
    }
    const QJsonObject userData{{QStringLiteral("username"), QString::fromStdString(friends->personaName())}};
    const QByteArray userDataText = QJsonDocument(userData).toJson(QJsonDocument::Compact);
    logging::logDebug("Adding user data to the RequestEncryptedAppTicket: {}", userDataText.toStdString());

    const std::lock_guard lock(m_mutex);
    const sdk::ApiCallHandle call = m_user.requestEncryptedAppTicket(userDataText.constData(), userDataText.size());
    if (m_pendingCall != 0) {
        m_sdk.unregisterCallResult(m_pendingCall, this);
    }
    m_pendingCall = call;
    if (call != 0) {
        m_sdk.registerCallResult(call, this);
    }
}

void AppTicketCallbackHandler::onEncryptedAppTicketResponse(
    const sdk::EncryptedAppTicketResponse& response, bool ioFailure)
{
    {
        const std::lock_guard lock(m_mutex);
        m_pendingCall = 0;
    }
    if (ioFailure) {
        logging::logError("There has been an IO failure when requesting the App Ticket.");
        emit encryptedAppTicketFailed();
    }
    if (response.result != sdk::resultOk) {
        logging::logError("RequestEncryptedAppTicket failed. Error code: {}", response.result);
        emit encryptedAppTicketFailed();
        return;
    }
    std::array<char, ticketBufferSize> buffer{};
    std::uint32_t size = 0;
    if (!m_user.encryptedAppTicket(buffer.data(), ticketBufferSize, size) || size > ticketBufferSize) {
        logging::logError("GetEncryptedAppTicket failed.");
        emit encryptedAppTicketFailed();
        return;
    }
    // Only the size is logged: the ticket signs the player in.
    logging::logDebug("Encrypted App Ticket received. Ticket size: {}.", size);
    const QByteArray ticket(buffer.data(), static_cast<int>(size));
    {
        const std::lock_guard lock(m_mutex);
        m_cachedTicket = ticket;
        m_cacheTimer
            = fundamentals::ExpirationTimer<std::chrono::seconds>::startingNow(*m_cacheTimer.clock, cacheLifetime);
    }
    emit encryptedAppTicketReceived(ticket);
}

} // namespace zel::steam_sdk::internals
