#pragma once

#include "zel/environment/PlatformTokenExtractor.h"

#include <functional>
#include <string>

namespace zel::epic_handling {

// The platform token of the Epic store: the compact JSON object {"id"} holding the Epic user's id
// token, typed "epic_id_ownership". Extraction may wait up to 30 seconds for the Epic login,
// which the main thread's tick completes, so it must never run on the main thread.
class EpicTokenExtractor : public environment::PlatformTokenExtractor {
public:
    static const std::string tokenType;

    // Gives the id token or throws; by default the Epic SDK's.
    using IdTokenSource = std::function<std::string()>;

    // The clock measures the token's freshness and must outlive the extractor.
    explicit EpicTokenExtractor(
        IdTokenSource idTokenSource = {}, const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

    [[nodiscard]] const fundamentals::SupportedPlatform& platform() const override;

private:
    // Never throws: every failure is logged and gives a token with empty data. Does not look at
    // the abort signal.
    [[nodiscard]] fundamentals::Optional<PlatformToken> extract(const fundamentals::AbortSignal& abortSignal) override;

    IdTokenSource m_idTokenSource;
};

} // namespace zel::epic_handling
