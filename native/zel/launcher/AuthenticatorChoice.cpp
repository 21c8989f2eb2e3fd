/*
 * Picks the account service by the initial game and builds the matching authenticator.
 * authenticatorKind turns the game into a kind, the caller puts that kind into the inputs, and
 * makeAuthenticator follows it without looking at the game again. Both authenticators share the
 * HTTP client manager, the clock and the online state, while each gets its own type of refresh
 * token.
 */
#include "zel/launcher/AuthenticatorChoice.h"

#include "platform/steam_sdk/SteamSdk.h"
#include "zel/authentication/Authenticator.h"
#include "zel/authentication/NivAuthenticator.h"
#include "zel/authentication/NivRefreshToken.h"
#include "zel/authentication/ZelAccountService.h"
#include "zel/authentication/ZelAuthenticator.h"
#include "zel/authentication/ZelRefreshToken.h"
#include "zel/configuration/LauncherConfiguration.h"
#include "zel/configuration/RemoteConfiguration.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/launcher/NivAccountSettings.h"
#include "zel/launcher/SmartLogin.h"
#include "zel/logging/Logging.h"
#include "zel/niv_sdk/NivSdk.h"

#include <string>
#include <utility>

namespace zel::launcher {

bool isLegacyAccountGame(const environment::ZelGameId& gameId)
{
    return gameId == environment::game_ids::tallis || gameId == environment::game_ids::tallisLoneSeer;
}

AuthenticatorKind authenticatorKind(const environment::ZelGameId& initialGameId)
{
    return isLegacyAccountGame(initialGameId) ? AuthenticatorKind::LegacyNiv : AuthenticatorKind::Zel;
}

std::unique_ptr<authentication::Authenticator> makeAuthenticator(const AuthenticatorInputs& inputs)
{
    // Only this branch uses the settings. The Steam Deck flag, the launcher configuration, the
    // extractor owner and the group store SDK serve the other branch alone.
    if (inputs.kind == AuthenticatorKind::LegacyNiv) {
        logging::logInformation("Using the legacy NIV authenticator.");
        authentication::legacy::NivAccountService service;
        service.clientId = std::string(build_settings::nivAccountClientId);
        service.clientSecret = std::string(build_settings::nivAccountClientSecret);
        // Asked per request: a fetched remote configuration may move the services.
        service.authHost = [] { return configuration::remoteConfiguration().authHost(false); };
        service.usersHost = [] { return configuration::remoteConfiguration().usersHost(false); };
        service.embedHost = [] { return configuration::remoteConfiguration().embedHost(false); };
        return std::make_unique<authentication::legacy::NivAuthenticator>(inputs.httpClientManager, inputs.clock,
            std::make_unique<authentication::legacy::internals::NivRefreshToken>(), inputs.onlineState,
            std::move(service), inputs.settings);
    }
    // The authenticator says which one it is.
    const configuration::LauncherConfiguration& configuration = inputs.configuration;
    // The platform and the initial game go in twice: to the authenticator itself, and to the
    // factory for its platform token extractors. The factory also gets the launcher's
    // configuration directory and both store SDKs.
    return std::make_unique<authentication::ZelAuthenticator>(inputs.httpClientManager, inputs.clock,
        std::make_unique<authentication::internals::ZelRefreshToken>(), inputs.isOnSteamDeck, configuration.platform,
        configuration.initialGameId,
        makePlatformTokenExtractorFactory(environment::launcherConfigDirectory(), configuration.platform.value(),
            configuration.initialGameId.text(), inputs.extractorOwner, inputs.nivSdk,
            ::platform::steam_sdk::systemSteamSdk()),
        inputs.onlineState, authentication::buildAccountService());
}

} // namespace zel::launcher
