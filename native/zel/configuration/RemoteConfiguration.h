#pragma once

// The configuration that the maker's services hand to the launcher at run time (service-host
// overrides, interval presets, presence intervals, the synchronisation interval, smart-login
// platforms) and the host of every service per environment type. One process-wide instance,
// guarded by one reader/writer lock: the launcher replaces it whole after each API status check;
// the updater keeps the initial value.

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/service_library/EnvironmentSettings.h"

#include <Poco/JSON/Object.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace zel::configuration {

struct SupportedPlatformHash {
    [[nodiscard]] std::size_t operator()(const fundamentals::SupportedPlatform& platform) const noexcept
    {
        return std::hash<std::string>{}(platform.value());
    }
};

// Which service the telemetry host names.
enum class TelemetryBackend : std::int32_t {
    // The group store's insights collector ("insights-collector").
    InsightsCollector = 0,
    // The maker's telemetry service ("zelsights").
    Zelsights = 1,
};

namespace internals {
struct ServiceHosts;
} // namespace internals

struct RemoteConfiguration {
    // Service key to a host (a bare name with an optional ":port").
    std::unordered_map<std::string, std::string> endpoints;
    // Override key of an interval preset to minutes, as the document gave them.
    std::map<std::string, std::int32_t> intervals;
    // Stored as given; nothing reads them.
    std::unordered_map<fundamentals::SupportedPlatform, std::pair<std::int32_t, std::int32_t>, SupportedPlatformHash>
        presenceIntervals;
    // Seconds; stored only.
    fundamentals::Optional<std::uint64_t> remoteConfigSyncInterval;
    TelemetryBackend telemetryBackend = TelemetryBackend::InsightsCollector;
    // Stored only.
    fundamentals::Optional<std::unordered_set<fundamentals::SupportedPlatform, SupportedPlatformHash>>
        smartLoginPlatforms;

    // The host of each service for the process's environment type: the override under the
    // service's key unless the environment is preproduction, else the built-in host. Empty, with
    // a warning, for an environment type outside the four. Any thread; takes the process-wide
    // lock shared, so a caller must not hold it.
    [[nodiscard]] std::string filesHost() const;
    [[nodiscard]] std::string authHost(bool withHttpsPrefix) const;
    [[nodiscard]] std::string usersHost(bool withHttpsPrefix) const;
    [[nodiscard]] std::string embedHost(bool withHttpsPrefix) const;
    [[nodiscard]] std::string apiStatusHost() const;
    [[nodiscard]] std::string changelogHost() const;
    [[nodiscard]] std::string remoteConfigHost(bool withHttpsPrefix) const;
    [[nodiscard]] std::string loginHost(bool withHttpsPrefix) const;
    // The maker's telemetry service for Zelsights, the insights collector for any other value.
    [[nodiscard]] std::string telemetryHost(bool withHttpsPrefix) const;

private:
    [[nodiscard]] std::string resolveHost(const internals::ServiceHosts& hosts, bool withHttpsPrefix) const;
};

// The configuration of the document, starting from the defaults with the backend; the defaults
// alone without a document. A POCO failure is logged and gives the defaults; a section of the
// wrong type, a value that does not convert or an empty platform name throws (JsonError,
// TracedError). Does not touch the process-wide instance; any thread.
[[nodiscard]] RemoteConfiguration parseRemoteConfiguration(
    const fundamentals::Optional<Poco::JSON::Object>& document, const TelemetryBackend& backend);

// Replaces the process-wide instance whole, holding its lock exclusively for the move.
void setRemoteConfiguration(RemoteConfiguration&& configuration);

// The process-wide instance, for calling the host accessors on. Its members are read only under
// the lock: through the readers below.
[[nodiscard]] const RemoteConfiguration& remoteConfiguration();

// A copy of the process-wide instance, taken under the shared lock.
[[nodiscard]] RemoteConfiguration remoteConfigurationCopy();

// The process-wide telemetry backend, read under the shared lock.
[[nodiscard]] TelemetryBackend currentTelemetryBackend();

// The process-wide interval override of the key, read under the shared lock.
[[nodiscard]] fundamentals::Optional<std::int32_t> intervalOverride(const std::string& key);

namespace internals {

// A service key and its built-in hosts for test, development, preproduction and production.
struct ServiceHosts {
    std::string_view key;
    std::array<std::string_view, 4> hosts;
};

// The resolution of the accessors for a given environment type. Takes the process-wide lock
// shared.
[[nodiscard]] std::string resolveHost(const RemoteConfiguration& configuration, const ServiceHosts& hosts,
    bool withHttpsPrefix, service_library::EnvironmentType environmentType);

// The accessors' keys and built-in hosts, by service key ("files", "auth", "users", "embed",
// "api-status", "changelog", "remote-config", "login", "zelsights", "insights-collector").
[[nodiscard]] const ServiceHosts& serviceHosts(std::string_view key);

} // namespace internals

} // namespace zel::configuration

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<configuration::TelemetryBackend> = true;

template <>
[[nodiscard]] std::string toValueName<configuration::TelemetryBackend>(configuration::TelemetryBackend value);

} // namespace zel::fundamentals
