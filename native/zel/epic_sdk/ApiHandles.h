#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"

#include "platform/epic_sdk/EpicSdk.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace zel::epic_sdk {

struct LaunchParameters;

namespace internals {

// Serialises the Epic logins of a process and remembers that one was attempted.
struct LoginGuard {
    std::mutex mutex; // guards attempted and the holder's account id
    bool attempted = false;
};

// The guard of this process; never destroyed.
[[nodiscard]] LoginGuard& processLoginGuard();

// Sleeps the calling thread until the clock reaches the point.
using SleepUntil = std::function<void(fundamentals::SteadyClock::time_point)>;

// The initialised SDK, its platform for the running game and the logged-in Epic user. One per
// process; the SDK is shut down when it goes. Logins and token copies run on worker threads and
// wait for the completion that the main thread's tick delivers.
class ApiHandles {
public:
    static constexpr int initializeApiVersion = 4;
    static constexpr int platformApiVersion = 14;
    static constexpr int credentialsApiVersion = 4;
    static constexpr int loginApiVersion = 3;
    static constexpr int copyTokenApiVersion = 1;
    static constexpr std::chrono::seconds loginTimeout{30};
    static constexpr std::chrono::milliseconds pollInterval{100};
    // An account id's text and its terminating zero.
    static constexpr int accountIdBufferSize = 33;

    // Throws TracedError when the SDK cannot be initialised or no platform can be created; the
    // SDK is then shut down again unless its initialisation failed. The SDK, the clock, the
    // sleep and the guard must outlive the holder; the sleep defaults to the thread's own.
    ApiHandles(::platform::epic_sdk::EpicSdk& sdk, const std::string& productName,
        const fundamentals::Version& productVersion, const LaunchParameters& parameters,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock(), SleepUntil sleepUntil = {},
        LoginGuard& loginGuard = processLoginGuard());
    ~ApiHandles();
    ApiHandles(const ApiHandles&) = delete;
    ApiHandles& operator=(const ApiHandles&) = delete;

    // The logged-in user, logging in on first use. Only one login per guard: after a failed one
    // every call throws TracedError at once. Never call it on the main thread.
    [[nodiscard]] ::platform::epic_sdk::EpicAccountId loggedInAccountId();

    // One login with the exchange code, else with persistent auth; waits up to 30 seconds.
    // Throws TracedError, TimeoutError after the wait.
    [[nodiscard]] ::platform::epic_sdk::EpicAccountId createUserIdHandle(
        const fundamentals::Optional<std::string>& exchangeCode);

    // 0 when the platform has no auth interface.
    [[nodiscard]] ::platform::epic_sdk::AuthHandle authInterface();
    void tick();
    [[nodiscard]] ::platform::epic_sdk::EpicSdk& sdk() noexcept { return m_sdk.sdk; }

private:
    // Initialised while it lives.
    struct SdkLifetime {
        SdkLifetime(::platform::epic_sdk::EpicSdk& sdk, const std::string& productName,
            const fundamentals::Version& productVersion);
        ~SdkLifetime();
        SdkLifetime(const SdkLifetime&) = delete;
        SdkLifetime& operator=(const SdkLifetime&) = delete;

        ::platform::epic_sdk::EpicSdk& sdk;
    };

    // The platform, released when it goes.
    struct Platform {
        Platform(::platform::epic_sdk::EpicSdk& sdk, const LaunchParameters& parameters);
        ~Platform();
        Platform(const Platform&) = delete;
        Platform& operator=(const Platform&) = delete;

        ::platform::epic_sdk::EpicSdk& sdk;
        ::platform::epic_sdk::PlatformHandle handle;
    };

    SdkLifetime m_sdk;
    Platform m_platform;
    // Serves one login only.
    fundamentals::Optional<std::string> m_exchangeCode;
    // Guarded by the login guard's mutex; 0 until a login succeeded.
    ::platform::epic_sdk::EpicAccountId m_loggedInAccountId = 0;
    const fundamentals::SteadyClock& m_clock;
    SleepUntil m_sleepUntil;
    LoginGuard& m_loginGuard;
};

} // namespace internals
} // namespace zel::epic_sdk
