#pragma once

// Process-wide constants of the group store client's environment that several components share.
// The paths below the client's common folder are found on first use, not before main, so that a
// program or test that points the folder roots elsewhere first gets them right; after that they
// never change and any thread may read them.

#include <string>
#include <string_view>

namespace zel::service_library {

// The two programs' names: their executables (with the executable suffix), their log files and
// application names, the launcher's data folder and the User-Agent's product.
inline constexpr std::string_view launcherProgramName{"ZELlauncher"};
inline constexpr std::string_view updaterProgramName{"ZELupdater"};

// "<program> cannot start. <reason>": the line of a program that ends before it could run.
[[nodiscard]] std::string cannotStartLine(std::string_view programName, std::string_view reason);

inline const std::string vessaConfigFileName{"config.json"};

// The client's common folder as commonVessaDirectory() gave it on the first call. These four throw
// as commonVessaDirectory does; nothing is kept then and the next call asks again.
[[nodiscard]] const std::string& vessaCommonDirectoryPath();
// The client's settings, read one value at a time by json::readConfigValue.
[[nodiscard]] const std::string& vessaConfigFilePath();
// The environment type and the logging overrides.
[[nodiscard]] const std::string& vessaEnvironmentFilePath();
// The folder of the client's databases and of the request cache.
[[nodiscard]] const std::string& vessaStorageDirectoryPath();

// What reports and the page give as the operating-system family. The services read it and know
// only this value, so it is the same on every system the programs run on.
inline const std::string operatingSystemFamily{"windows"};

// The launcher's client id at the maker's account service, which the telemetry service knows it
// by too.
inline const std::string launcherClientId{"60819043817756601"};

// The updater's strategies by name: the text form of each UpdateStrategy value and what the
// updater's option carries.
namespace strategy_names {
inline const std::string abandon{"Abandon"};
inline const std::string backgroundNormal{"BackgroundNormal"};
inline const std::string backgroundPrefetch{"BackgroundPrefetch"};
inline const std::string displayError{"DisplayError"};
inline const std::string move{"Move"};
inline const std::string normal{"Normal"};
inline const std::string prefetch{"Prefetch"};
inline const std::string ready{"Ready"};
inline const std::string rollback{"Rollback"};
} // namespace strategy_names

// Used by the updater alone: the start of the text for an operating system the client does not
// support (a wide text, like the rest of that description) and the service whose refusal stops
// the client.
inline const std::u16string vessaDisplayName{u"NIV Vessa"};
inline const std::string vessaClientServiceName{"VessaClientService"};
// The update channel when none is configured, and the one that replaces an unusable channel name.
inline const std::string defaultUpdateChannel{"master"};

// The group store company's legal name: the organisation of both programs' application objects.
inline const std::string vessaCompanyName{"NIV Vessa Ltd."};

} // namespace zel::service_library
