#pragma once

// The maker's account service as the build settings file chosen at configure time gives it
// (defined in the build's zel_service_hosts library): its host, the legacy auth service's host,
// the launcher's client id and secret.

#include <string_view>

namespace zel::authentication::settings {

extern const std::string_view accountServiceHost;
extern const std::string_view legacyAuthServiceHost;
extern const std::string_view accountClientId;
extern const std::string_view accountClientSecret;

} // namespace zel::authentication::settings
