#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"

#include <memory>

class QObject;
class QSettings;

namespace zel::authentication {
class Authenticator;
}
namespace zel::configuration {
struct LauncherConfiguration;
}
namespace zel::connectivity {
class InternetConnectionInterface;
}
namespace zel::http {
class HttpClientManager;
}
namespace zel::niv_sdk {
class SdkHolder;
}

namespace zel::launcher {

// Which account service signs the player in.
enum class AuthenticatorKind {
    // The maker's account service.
    Zel,
    // The group store's legacy account service, for the games sold only through it.
    LegacyNiv,
};

// "tallis" and "tallisLoneSeer": the games that keep the group store's legacy account.
[[nodiscard]] bool isLegacyAccountGame(const environment::ZelGameId& gameId);

// The legacy account for "tallis" and "tallisLoneSeer", the maker's account for every other game.
[[nodiscard]] AuthenticatorKind authenticatorKind(const environment::ZelGameId& initialGameId);

// What the authenticators are built from. Everything referred to must outlive the authenticator.
struct AuthenticatorInputs {
    AuthenticatorKind kind;
    http::HttpClientManager& httpClientManager;
    const fundamentals::SteadyClock& clock;
    const connectivity::InternetConnectionInterface& onlineState;
    // launcher.ini, where the legacy account keeps its user.
    QSettings& settings;
    bool isOnSteamDeck;
    const configuration::LauncherConfiguration& configuration;
    // The owner of the store SDKs' callbacks: the platform token extractors run on its thread.
    QObject& extractorOwner;
    // Engaged while the group store SDK runs.
    const fundamentals::Optional<niv_sdk::SdkHolder>& nivSdk;
};

// The authenticator of the initial game's account service. Built on the main thread during the
// application's construction.
[[nodiscard]] std::unique_ptr<authentication::Authenticator> makeAuthenticator(const AuthenticatorInputs& inputs);

} // namespace zel::launcher
