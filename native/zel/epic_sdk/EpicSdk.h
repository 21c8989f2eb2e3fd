#pragma once

// The launcher's use of the Epic online services SDK, for a launcher whose initial game comes
// from the Epic store: one initialisation at start-up, the main thread's tick, and the logged-in
// user's id token and refresh token, asked for on worker threads. The SDK is shut down when the
// process ends.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace platform::epic_sdk {
class EpicSdk;
}

namespace zel::epic_sdk {

// What the Epic launcher passed on the launcher's command line, and the initial game.
struct LaunchParameters {
    fundamentals::Optional<std::string> exchangeCode;
    fundamentals::Optional<std::string> sandboxId;
    environment::ZelGameId gameId;
};

// Initialises the SDK and creates the game's platform, once per process, before any other thread
// uses them. A failure is logged and leaves the SDK uninitialised. Never throws. The SDK (and the
// clock) must live until the process ends.
void initialiseSdk(
    const std::string& productName, const fundamentals::Version& productVersion, const LaunchParameters& parameters);
void initialiseSdk(const std::string& productName, const fundamentals::Version& productVersion,
    const LaunchParameters& parameters, ::platform::epic_sdk::EpicSdk& sdk,
    const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

[[nodiscard]] bool isInitialised() noexcept;

// Lets the SDK work and deliver its completions; main thread only, when initialised.
void tick();

// The logged-in user's id token (a JSON web token), logging in on first use; blocks up to 30
// seconds. Throws TracedError on any failure, also when the SDK is not initialised. Never call it
// on the main thread.
[[nodiscard]] std::string idToken();

// The refresh token of the logged-in user's auth token; empty on any failure, which is logged.
// Blocks like idToken. Never throws.
[[nodiscard]] std::string userRefreshToken();

namespace internals {
class ApiHandles;

// The two token reads on a given holder; null stands for an uninitialised SDK.
[[nodiscard]] std::string idToken(ApiHandles* handles);
[[nodiscard]] std::string userRefreshToken(ApiHandles* handles);
} // namespace internals

} // namespace zel::epic_sdk
