/*
 * Brings the version and channel texts of a component into a form the updater can rely on. The
 * constructor passes both through the two functions below, which replace unusable input with a
 * default and a warning instead of failing.
 */
#include "zel/updater_shared/UpdatableComponent.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Version.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/SharedConstants.h"

#include <algorithm>
#include <utility>

namespace zel::updater_shared {
namespace {

constexpr std::size_t longestChannel = 64;
const std::string noVersion{"0.0.0.0"};

// Compares ASCII ranges directly, so the answer does not depend on the locale and the bytes of
// non-ASCII UTF-8 characters are rejected.
bool isChannelCharacter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
        || (character >= '0' && character <= '9') || character == '-';
}

} // namespace

// The remote version, base URI and file lists start empty and are filled in later.
UpdatableComponent::UpdatableComponent(std::string componentId, const std::string& localVersionText,
    const std::string& installedChannelText, std::string installFolder, const std::string& configuredChannel)
    : id(std::move(componentId))
    , localVersion(normaliseComponentVersion(localVersionText))
    , installedChannel(validateChannel(installedChannelText))
    , channel(validateChannel(configuredChannel))
    , installPath(std::move(installFolder))
    , fallbackChannel(service_library::defaultUpdateChannel)
{
}

std::string validateChannel(const std::string& channel)
{
    const std::string& fallback = service_library::defaultUpdateChannel;
    if (channel.empty()) {
        return fallback;
    }
    // 64 characters still pass; 65 give the default channel.
    if (channel.size() > longestChannel) {
        logging::logWarning(
            "Channel '{}' failed verification - channel name too long; defaulting to '{}'.", channel, fallback);
        return fallback;
    }
    // One bad character rejects the whole name: "beta-1" is kept, "beta_1" becomes the default.
    if (!std::all_of(channel.begin(), channel.end(), isChannelCharacter)) {
        logging::logWarning(
            "Channel '{}' failed verification - illegal characters detected; defaulting to '{}'.", channel, fallback);
        return fallback;
    }
    return channel;
}

std::string normaliseComponentVersion(const std::string& version)
{
    try {
        // Only a TracedError leads to the fallback; other exceptions reach the caller.
        return fmt::format("{:f}", fundamentals::Version::parse(version));
    } catch (const error_handling::TracedError& error) {
        logging::logWarning(
            "Invalid component version '{}': {}. Falling back to '{}'", version, error.message(), noVersion);
        return noVersion;
    }
}

} // namespace zel::updater_shared
