/*
 * Holds the process's one ApiHandles and offers it to the program through free functions.
 * initialiseSdk fills the holder and only logs a failure, so the program can go on without Epic:
 * tick() then does nothing and the token functions meet a null pointer. Both token functions go
 * through tokenCopyOf, which logs the user in on first use and so depends on ticks from the main
 * thread. They differ on failure: idToken throws, while userRefreshToken logs and returns an empty
 * string.
 */
#include "zel/epic_sdk/EpicSdk.h"

#include "zel/epic_sdk/ApiHandles.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include "platform/epic_sdk/EpicSdk.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

namespace zel::epic_sdk {

namespace sdk = ::platform::epic_sdk;

namespace {

constexpr const char* authHandleMissing = "Failed to get the Epic SDK Auth handle.";
constexpr const char* notInitialised = "The Epic SDK is not initialised.";

// A traced error by its message, anything else by its text.
std::string describe(const std::exception& error)
{
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error)) {
        return traced->message();
    }
    return error.what();
}

// The process's holder. A namespace-scope object, so that its end, which shuts the SDK down, is
// registered before the program's entry point runs and happens at exit.
class ProcessHolder {
public:
    ProcessHolder() = default;
    ~ProcessHolder() { m_handles.reset(); }
    ProcessHolder(const ProcessHolder&) = delete;
    ProcessHolder& operator=(const ProcessHolder&) = delete;

    void construct(const std::string& productName, const fundamentals::Version& productVersion,
        const LaunchParameters& parameters, sdk::EpicSdk& epicSdk, const fundamentals::SteadyClock& clock)
    {
        // Checked before the emplace, which on an engaged optional would first destroy the running
        // holder and shut its SDK down.
        if (m_constructed) {
            throw error_handling::TracedError("The Epic SDK is already initialised.");
        }
        m_handles.emplace(epicSdk, productName, productVersion, parameters, clock);
        // Set only once emplace has returned: other threads test this flag before they touch
        // m_handles, so they find a finished holder. If the constructor throws, the flag stays
        // false and a later call may try again.
        m_constructed = true;
    }

    [[nodiscard]] bool constructed() const noexcept { return m_constructed; }

    // Null when not constructed.
    [[nodiscard]] internals::ApiHandles* handles() noexcept { return m_constructed ? &*m_handles : nullptr; }

private:
    std::optional<internals::ApiHandles> m_handles;
    // Set once at start-up, read by every thread afterwards.
    std::atomic<bool> m_constructed{false};
};

ProcessHolder processHolder;

} // namespace

void initialiseSdk(const std::string& productName, const fundamentals::Version& productVersion,
    const LaunchParameters& parameters, sdk::EpicSdk& epicSdk, const fundamentals::SteadyClock& clock)
{
    try {
        processHolder.construct(productName, productVersion, parameters, epicSdk, clock);
    } catch (const std::exception& error) {
        // The exception ends here. A caller that needs to know must ask isInitialised(), which
        // stays true when a second call fails because the SDK already runs.
        logging::logError("Failed to initialise the Epic SDK. {}", describe(error));
    }
}

void initialiseSdk(
    const std::string& productName, const fundamentals::Version& productVersion, const LaunchParameters& parameters)
{
    initialiseSdk(productName, productVersion, parameters, sdk::systemEpicSdk());
}

bool isInitialised() noexcept
{
    return processHolder.constructed();
}

void tick()
{
    // A null pointer is a normal case here, so ticking before or without a successful
    // initialisation is harmless.
    if (internals::ApiHandles* handles = processHolder.handles()) {
        handles->tick();
    }
}

std::string idToken()
{
    return internals::idToken(processHolder.handles());
}

std::string userRefreshToken()
{
    return internals::userRefreshToken(processHolder.handles());
}

namespace internals {

namespace {

// The auth interface and the options of a copy of the logged-in user's token; throws when the
// SDK is not initialised or has no auth interface.
std::pair<sdk::AuthHandle, sdk::CopyTokenOptions> tokenCopyOf(ApiHandles* handles)
{
    if (handles == nullptr) {
        throw error_handling::TracedError(notInitialised);
    }
    // Asked for before the login, so that a platform without an auth interface fails at once and
    // does not use up the guard's only login attempt.
    const sdk::AuthHandle auth = handles->authInterface();
    if (auth == 0) {
        throw error_handling::TracedError(authHandleMissing);
    }
    sdk::CopyTokenOptions options;
    options.apiVersion = ApiHandles::copyTokenApiVersion;
    options.accountId = handles->loggedInAccountId();
    return {auth, options};
}

} // namespace

std::string idToken(ApiHandles* handles)
{
    try {
        const auto [auth, options] = tokenCopyOf(handles);
        const sdk::IdToken* token = nullptr;
        const int result = handles->sdk().copyIdToken(auth, options, token);
        // The pointer is checked as well as the code, because a success without a token would
        // otherwise be dereferenced below.
        if (result != sdk::resultSuccess || token == nullptr) {
            throw error_handling::TracedError(
                fmt::format("Failed to copy the Epic user authentication token, error {}.", result));
        }
        // Copied out before the release, since the token's text must not be read once the SDK has
        // it back.
        std::string text = token->jsonWebToken;
        handles->sdk().releaseIdToken(token);
        logging::logInformation("Epic Id Token was successfully copied. <{}>", fundamentals::abbreviateMiddle(text));
        return text;
    } catch (const std::exception& error) {
        // Whatever went wrong above, a missing SDK included, leaves as one TracedError that is
        // given the original error too.
        throw error_handling::TracedError(
            fmt::format("There was a failure during Epic obtaining Id token. {}", describe(error)), error);
    }
}

std::string userRefreshToken(ApiHandles* handles)
{
    try {
        logging::logDebug("Generating a new Epic user refresh token.");
        const auto [auth, options] = tokenCopyOf(handles);
        const sdk::UserAuthToken* token = nullptr;
        const int result = handles->sdk().copyUserAuthToken(auth, options, token);
        if (result != sdk::resultSuccess || token == nullptr) {
            throw error_handling::TracedError(
                fmt::format("Failed to copy the Epic user authentication token, error {}.", result));
        }
        std::string text = token->refreshToken;
        handles->sdk().releaseUserAuthToken(token);
        return text;
    } catch (const std::exception& error) {
        logging::logError("There was a failure during refresh token creation. {}", describe(error));
        // A missing SDK and a failed login end here as well, so callers must test for an empty
        // string before using the token.
        return {};
    }
}

} // namespace internals
} // namespace zel::epic_sdk
