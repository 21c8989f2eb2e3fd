#pragma once

// The built-in service hosts, from the build settings file chosen at configure time (defined in
// the build's zel_service_hosts library).

#include <array>
#include <string_view>

namespace zel::configuration::settings {

// A service's built-in hosts for test, development, preproduction and production.
using EnvironmentHosts = std::array<std::string_view, 4>;

extern const EnvironmentHosts filesHosts;
extern const EnvironmentHosts authHosts;
extern const EnvironmentHosts usersHosts;
extern const EnvironmentHosts embedHosts;
extern const EnvironmentHosts apiStatusHosts;
extern const EnvironmentHosts changelogHosts;
extern const EnvironmentHosts remoteConfigHosts;
extern const EnvironmentHosts loginHosts;
extern const EnvironmentHosts zelsightsHosts;
extern const EnvironmentHosts insightsCollectorHosts;
extern const EnvironmentHosts rewardsHosts;
extern const EnvironmentHosts gameSiteHosts;

} // namespace zel::configuration::settings
