#pragma once

// The launcher's component configuration from the remote-configuration service: its version and
// a smart-login threshold per store platform. One process-wide holder, empty until the first
// fetch that returned a document.

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/optional/Optional.h"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zel::configuration {

using SmartLoginThresholds = std::unordered_map<fundamentals::SupportedPlatform, std::int32_t, SupportedPlatformHash>;

class LauncherComponentConfiguration {
public:
    // Replaces both members from a fetched document; a member the document lacks, or cannot give,
    // becomes empty (the latter with an error line). Never throws.
    void update(const Poco::JSON::Object& document) noexcept;

    [[nodiscard]] fundamentals::Optional<std::string> version() const;
    [[nodiscard]] fundamentals::Optional<SmartLoginThresholds> smartLoginThresholds() const;

private:
    mutable std::mutex m_mutex; // guards m_version and m_smartLoginThresholds
    fundamentals::Optional<std::string> m_version;
    fundamentals::Optional<SmartLoginThresholds> m_smartLoginThresholds;
};

// The process-wide holder, made on the first call.
[[nodiscard]] LauncherComponentConfiguration& launcherComponentConfiguration();

} // namespace zel::configuration
