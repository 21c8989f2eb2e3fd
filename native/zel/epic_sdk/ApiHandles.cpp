/*
 * Owns the initialised Epic SDK, its platform handle and the login of one Epic user.
 * loggedInAccountId is called on a worker thread, starts the login through createUserIdHandle and
 * polls a shared LoginWaitState. The completion arrives through tick() on the main thread, where
 * recordLogin fills that state, so without ticks the wait ends in a timeout.
 */
#include "zel/epic_sdk/ApiHandles.h"

#include "zel/epic_sdk/EpicSdk.h"
#include "zel/epic_sdk/LoginWaitState.h"
#include "zel/epic_sdk/PlatformOptions.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/clocks/WaitUntil.h"
#include "zel/logging/Logging.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <thread>
#include <utility>

namespace zel::epic_sdk::internals {

namespace sdk = ::platform::epic_sdk;

namespace {

constexpr const char* authHandleMissing = "Failed to get the Epic SDK Auth handle.";

// Logs instead of throwing, because its caller is a destructor.
void logShutdownResult(int result)
{
    if (result != sdk::resultSuccess) {
        logging::logError("Failed to shutdown the Epic SDK, error {}.", result);
    }
}

// Runs inside the platform's tick, on the main thread. Touches only the shared wait state.
void recordLogin(sdk::EpicSdk& epicSdk, LoginWaitState& state, const sdk::LoginCallbackInfo& info)
{
    // Starts as the login's code and is replaced by that of the text conversion. If the login
    // succeeds but accountIdToString fails, the id is stored with a failing result, and the
    // waiting thread throws.
    int result = info.resultCode;
    if (result != sdk::resultSuccess) {
        logging::logError("Login to Epic SDK failed with code '{}'.", result);
    } else {
        std::array<char, ApiHandles::accountIdBufferSize> text{};
        std::int32_t length = ApiHandles::accountIdBufferSize;
        result = epicSdk.accountIdToString(info.localUserId, text.data(), length);
        if (result != sdk::resultSuccess) {
            logging::logError("Epic user ID failed to be retrieved, {}.", result);
        } else {
            // Keeps the text terminated for the log whatever the SDK wrote: of the 33 characters,
            // the one at index 32 becomes zero.
            text.back() = '\0';
            logging::logDebug("Epic user ID: '{}'.", text.data());
        }
    }
    // The id and the result are set under one lock, since a set result ends the wait and the id
    // must be in place by then. The SDK call and its logging stay outside the lock.
    const std::lock_guard lock(state.mutex);
    if (info.resultCode == sdk::resultSuccess) {
        state.accountId = info.localUserId;
    }
    state.result = result;
}

} // namespace

LoginGuard& processLoginGuard()
{
    // Outlives every holder and every thread still asking at exit.
    static LoginGuard* guard = new LoginGuard;
    return *guard;
}

ApiHandles::SdkLifetime::SdkLifetime(
    sdk::EpicSdk& epicSdk, const std::string& productName, const fundamentals::Version& productVersion)
    : sdk(epicSdk)
{
    sdk::InitializeOptions options;
    options.apiVersion = initializeApiVersion;
    options.productName = productName;
    options.productVersion = productVersion.toString(true);
    const int result = sdk.initialize(options);
    // A throwing constructor leaves the object without a destructor call, so shutdown is not
    // called after a failed initialisation.
    if (result != sdk::resultSuccess) {
        throw error_handling::TracedError(fmt::format("Failed to initialise the Epic SDK, error {}.", result));
    }
}

ApiHandles::SdkLifetime::~SdkLifetime()
{
    logShutdownResult(sdk.shutdown());
}

ApiHandles::Platform::Platform(sdk::EpicSdk& epicSdk, const LaunchParameters& parameters)
    : sdk(epicSdk)
    , handle(0)
{
    const PlatformOptions game = platformOptionsFor(parameters.gameId, parameters.sandboxId);
    sdk::PlatformOptions options;
    options.apiVersion = platformApiVersion;
    options.productId = game.productId;
    options.sandboxId = game.sandboxId;
    options.clientId = game.clientId;
    options.clientSecret = game.clientSecret;
    options.deploymentId = game.deploymentId;
    handle = sdk.createPlatform(options);
    // Throwing here skips releasePlatform, as this object was never completed, but the already
    // built m_sdk member is destroyed and shuts the SDK down.
    if (handle == 0) {
        throw error_handling::TracedError("Failed to create Epic SDK platform handle.");
    }
}

ApiHandles::Platform::~Platform()
{
    sdk.releasePlatform(handle);
}

// m_sdk is declared before m_platform, and that order must stay: the platform is created in an
// initialised SDK and released before the shutdown.
ApiHandles::ApiHandles(sdk::EpicSdk& epicSdk, const std::string& productName,
    const fundamentals::Version& productVersion, const LaunchParameters& parameters,
    const fundamentals::SteadyClock& clock, SleepUntil sleepUntil, LoginGuard& loginGuard)
    : m_sdk(epicSdk, productName, productVersion)
    , m_platform(epicSdk, parameters)
    , m_exchangeCode(parameters.exchangeCode)
    , m_clock(clock)
    , m_sleepUntil(sleepUntil ? std::move(sleepUntil) : SleepUntil([](fundamentals::SteadyClock::time_point deadline) {
        std::this_thread::sleep_until(deadline);
    }))
    , m_loginGuard(loginGuard)
{
}

ApiHandles::~ApiHandles()
{
    // The members go in reverse: the exchange code, the platform, then the SDK itself.
    m_exchangeCode.reset();
}

sdk::EpicAccountId ApiHandles::loggedInAccountId()
{
    // Held through the whole login, which can take 30 seconds. A second thread asking meanwhile
    // blocks here, then gets the stored id, or the error below if the login failed.
    const std::lock_guard lock(m_loginGuard.mutex);
    if (m_loggedInAccountId != 0) {
        return m_loggedInAccountId;
    }
    if (m_loginGuard.attempted) {
        throw error_handling::TracedError("Login to Epic SDK was already attempted and it failed.");
    }
    // Set before the login, so that a failing one is never repeated.
    m_loginGuard.attempted = true;
    m_loggedInAccountId = createUserIdHandle(m_exchangeCode);
    return m_loggedInAccountId;
}

sdk::EpicAccountId ApiHandles::createUserIdHandle(const fundamentals::Optional<std::string>& exchangeCode)
{
    sdk::LoginOptions options;
    options.apiVersion = loginApiVersion;
    options.credentials.apiVersion = credentialsApiVersion;
    if (exchangeCode.hasValue()) {
        options.credentials.type = sdk::credential_types::exchangeCode;
        // Points into the caller's optional, which for loggedInAccountId is m_exchangeCode itself,
        // so that member must not be reset before login() has been called.
        options.credentials.token = &exchangeCode.value();
    } else {
        options.credentials.type = sdk::credential_types::persistentAuth;
    }
    options.scopeFlags = sdk::scope_flags::basicProfile | sdk::scope_flags::friendsList | sdk::scope_flags::presence;

    logging::logDebug("Requesting log in to Epic SDK.");
    const sdk::AuthHandle auth = authInterface();
    if (auth == 0) {
        throw error_handling::TracedError(authHandleMissing);
    }
    auto state = std::make_shared<LoginWaitState>();
    sdk::EpicSdk& epicSdk = sdk();
    // The completion holds the state too, so it may come after this call gave up.
    sdk().login(
        auth, options, [state, &epicSdk](const sdk::LoginCallbackInfo& info) { recordLogin(epicSdk, *state, info); });

    logging::logTrace("Waiting for Epic SDK login to finish. Timeout is {}.", loginTimeout);
    const auto start = m_clock.now();
    const auto hasResult = [&state] {
        const std::lock_guard lock(state->mutex);
        return state->result.hasValue();
    };
    while (!hasResult()) {
        const auto now = m_clock.now();
        // The cast drops the fraction: 29.95 seconds counts as 29 and the loop goes on, so the
        // wait ends at the first poll at or past 30 seconds.
        if (std::chrono::duration_cast<std::chrono::seconds>(now - start) >= loginTimeout) {
            fundamentals::internals::throwWaitingTimeout();
        }
        m_sleepUntil(now + pollInterval);
    }

    sdk::EpicAccountId accountId = 0;
    {
        const std::lock_guard lock(state->mutex);
        if (state->result.value() != sdk::resultSuccess) {
            throw error_handling::TracedError(
                fmt::format("Failed to authenticate in the Epic SDK, error {}.", state->result.value()));
        }
        accountId = state->accountId;
    }
    logging::logDebug("Login to Epic SDK finished with success.");
    m_exchangeCode.reset();
    return accountId;
}

sdk::AuthHandle ApiHandles::authInterface()
{
    return sdk().authInterface(m_platform.handle);
}

void ApiHandles::tick()
{
    sdk().tickPlatform(m_platform.handle);
}

} // namespace zel::epic_sdk::internals
