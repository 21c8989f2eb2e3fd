#pragma once

#include "zel/environment/PlatformTokenExtractor.h"

#include <chrono>
#include <memory>
#include <string>

namespace zel::steam_sdk {
class SteamUser;
}

namespace zel::steam_handling {

// The platform token of Steam: an encrypted app ticket in Base64, typed "steam_app_ticket".
// Extraction blocks its thread for up to 5 seconds while the main thread's callback pump
// delivers the ticket, so it must never run on the main thread.
class SteamTokenExtractor : public environment::PlatformTokenExtractor {
public:
    static const std::string tokenType;
    static constexpr std::chrono::milliseconds pollInterval{100};
    static constexpr std::chrono::seconds timeout{5};

    // The clock measures the wait and the token's freshness and must outlive the extractor.
    explicit SteamTokenExtractor(std::unique_ptr<steam_sdk::SteamUser> user,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
    ~SteamTokenExtractor() override;

    [[nodiscard]] const fundamentals::SupportedPlatform& platform() const override;

private:
    // Never throws: every failure is logged and gives a token with empty data.
    [[nodiscard]] fundamentals::Optional<PlatformToken> extract(const fundamentals::AbortSignal& abortSignal) override;

    std::unique_ptr<steam_sdk::SteamUser> m_user;
    const fundamentals::SteadyClock& m_clock;
};

} // namespace zel::steam_handling
