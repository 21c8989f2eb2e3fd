#pragma once

#include "zel/fundamentals/clocks/ExpirationTimer.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QByteArray>

#include <chrono>
#include <string>

namespace zel::fundamentals {
class AbortSignal;
class SupportedPlatform;
} // namespace zel::fundamentals

namespace zel::environment {

// Asks a store client for the platform token that signs the player in with the maker's account,
// and hands the last token out again for 10 seconds. Each store's extractor says which platform
// it serves and how to ask its store.
//
// Holds no lock: one thread at a time calls token, and each call may block for as long as the
// store takes.
class PlatformTokenExtractor {
public:
    struct PlatformToken {
        // As the store delivers it, ready to send.
        QByteArray data;
        // Sent beside the data; each store sets its own.
        std::string type;
    };

    static constexpr std::chrono::seconds freshness{10};

    // The clock measures the freshness period and must outlive the extractor.
    explicit PlatformTokenExtractor(
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock()) noexcept;
    virtual ~PlatformTokenExtractor() = default;
    PlatformTokenExtractor(const PlatformTokenExtractor&) = delete;
    PlatformTokenExtractor& operator=(const PlatformTokenExtractor&) = delete;

    [[nodiscard]] virtual const fundamentals::SupportedPlatform& platform() const = 0;

    // The cached token while it is fresh and nobody forces a new one, else a fresh one from the
    // store; empty when the store gives none, which leaves the cache as it was. An exception
    // from the store passes unchanged and leaves the cache as it was too.
    [[nodiscard]] fundamentals::Optional<PlatformToken> token(
        const fundamentals::AbortSignal& abortSignal, bool forceRefresh);

private:
    // Asks the store; empty when it gives no token. Aborting is the store's business.
    [[nodiscard]] virtual fundamentals::Optional<PlatformToken> extract(const fundamentals::AbortSignal& abortSignal)
        = 0;

    PlatformToken m_cachedToken;
    // Expired until the first token arrives.
    fundamentals::ExpirationTimer<std::chrono::seconds> m_freshness;
};

} // namespace zel::environment
