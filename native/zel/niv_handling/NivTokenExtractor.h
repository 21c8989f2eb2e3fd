#pragma once

#include "zel/environment/PlatformTokenExtractor.h"
#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace zel::niv_sdk {
class SdkHolder;
}

namespace zel::niv_handling {

// The platform token of the group store: the game's SDK client id and an encrypted app ticket as
// compact JSON, typed "niv_com_session_ticket". Extraction blocks its thread for up to about 7
// seconds while the main thread's data pump delivers the SDK's answers, so it must never run on
// the main thread.
class NivTokenExtractor : public environment::PlatformTokenExtractor {
public:
    static const std::string tokenType;

    // The holder is the application's and must outlive the extractor; empty when the SDK did not
    // start.
    explicit NivTokenExtractor(const fundamentals::Optional<niv_sdk::SdkHolder>& holder,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
    ~NivTokenExtractor() override;

    [[nodiscard]] const fundamentals::SupportedPlatform& platform() const override;

private:
    // Never throws: every failure is logged and gives a token with empty data. Does not look at
    // the abort signal.
    [[nodiscard]] fundamentals::Optional<PlatformToken> extract(const fundamentals::AbortSignal& abortSignal) override;

    const fundamentals::Optional<niv_sdk::SdkHolder>* m_holder;
};

} // namespace zel::niv_handling
