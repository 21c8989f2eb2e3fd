#include "zel/steam_sdk/SteamUser.h"

#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"
#include "zel/steam_sdk/AppTicketCallbackHandler.h"

#include "platform/steam_sdk/SteamSdk.h"

namespace zel::steam_sdk {

namespace {

::platform::steam_sdk::User& requireUser(::platform::steam_sdk::SteamSdk& sdk)
{
    ::platform::steam_sdk::User* user = sdk.user();
    if (user == nullptr) {
        throw error_handling::TracedError("SteamUser failed to initialise.");
    }
    logging::logDebug("SteamUser successfully initialized.");
    return *user;
}

} // namespace

SteamUser::SteamUser(QObject* parent, ::platform::steam_sdk::SteamSdk& sdk, const fundamentals::SteadyClock& clock)
    : QObject(parent)
    , m_ticketHandler(new internals::AppTicketCallbackHandler(sdk, requireUser(sdk), clock, this))
{
    connect(m_ticketHandler, &internals::AppTicketCallbackHandler::encryptedAppTicketReceived, this,
        &SteamUser::encryptedAppTicketReceived, Qt::DirectConnection);
    connect(m_ticketHandler, &internals::AppTicketCallbackHandler::encryptedAppTicketFailed, this,
        &SteamUser::encryptedAppTicketFailed, Qt::DirectConnection);
}

SteamUser::SteamUser(QObject* parent)
    : SteamUser(parent, ::platform::steam_sdk::systemSteamSdk())
{
}

SteamUser::~SteamUser() = default;

void SteamUser::requestEncryptedAppTicket()
{
    m_ticketHandler->requestEncryptedAppTicket();
}

} // namespace zel::steam_sdk
