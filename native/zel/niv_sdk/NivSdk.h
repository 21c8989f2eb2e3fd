#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/niv_sdk/UserSdk.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

class QObject;

namespace platform::vessa_sdk {
class VessaSdk;
}

namespace zel::niv_sdk {

// The group store's product ids of the maker's games (build settings), in their fixed order:
// vantor3104, tallis, tallisLoneSeer, grimoval3, grimoval3 (its preferred product),
// grimoval3ModsEditor.
[[nodiscard]] const std::array<std::string, 6>& productIds();

// Both texts are constant and followed by a zero byte.
struct ClientCredentials {
    std::string_view clientId;
    std::string_view clientSecret;
};

// Throws std::logic_error for a product that signs in without the SDK (or none of the maker's).
[[nodiscard]] ClientCredentials clientCredentials(const std::string& productId);

// The first product, in table order, whose "nivgame-{}.info" file lies in the game folder.
// Throws TracedError when there is none.
[[nodiscard]] std::string detectNivProductId(const file_system::Path& gameFolder);

// The started SDK of the running game's product: while it lives the SDK runs, and it shuts the
// SDK down when it goes. Built and destroyed on the main thread.
class SdkHolder {
public:
    // Shuts the SDK down again when anything fails, before the error leaves: a folder without a
    // product file, a product without credentials (std::logic_error), a failed start
    // (TracedError). The parent and the clock must outlive the holder; the holder is destroyed
    // before the parent.
    SdkHolder(::platform::vessa_sdk::VessaSdk& sdk, const file_system::Path& gameFolder, QObject* parent,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
    SdkHolder(SdkHolder&&) noexcept = default;
    SdkHolder(const SdkHolder&) = delete;
    SdkHolder& operator=(const SdkHolder&) = delete;
    SdkHolder& operator=(SdkHolder&&) = delete;
    ~SdkHolder() = default;

    [[nodiscard]] UserSdk& userSdk() const noexcept { return *m_userSdk; }
    [[nodiscard]] const std::string& productId() const noexcept { return m_productId; }

private:
    // Destroyed in reverse: the product id, the user object, then the shutdown.
    fundamentals::NamedDeferredAction m_shutdown;
    std::unique_ptr<UserSdk> m_userSdk;
    std::string m_productId;
};

// Starts the SDK for the game in the folder. Empty, after an error line, when it did not start.
// Never throws.
[[nodiscard]] fundamentals::Optional<SdkHolder> initialiseSdk(::platform::vessa_sdk::VessaSdk& sdk,
    const file_system::Path& gameFolder, QObject* parent,
    const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
[[nodiscard]] fundamentals::Optional<SdkHolder> initialiseSdk(const file_system::Path& gameFolder, QObject* parent);

} // namespace zel::niv_sdk
