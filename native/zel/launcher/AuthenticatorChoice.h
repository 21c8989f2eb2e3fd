#pragma once

#include "zel/environment/ZelIdentifiers.h"

#include <memory>

namespace zel::authentication {
class Authenticator;
}

namespace zel::launcher {

class Application;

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

// The authenticator of the initial game's account service. Built on the main thread during the
// application's construction.
[[nodiscard]] std::unique_ptr<authentication::Authenticator> makeAuthenticator(Application& application);

} // namespace zel::launcher
