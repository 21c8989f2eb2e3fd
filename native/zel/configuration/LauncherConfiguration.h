#pragma once

// The game installation's "launcher-configuration.json": which game and store platform the
// installation belongs to, which executables the launcher may start and the game's editions.

#include "zel/configuration/ExecutableDescription.h"
#include "zel/configuration/ExecutableLocation.h"
#include "zel/configuration/GameEdition.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/file_system/Path.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/optional/Optional.h"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace zel::configuration {

struct LauncherConfiguration {
    // 1, 2 or 3.
    std::uint8_t revision = 0;
    // Never empty.
    std::map<ExecutableDescription, ExecutableLocation> executables;
    // Any text, the empty text too.
    environment::ZelGameId initialGameId;
    fundamentals::SupportedPlatform platform;
    // Started when the launcher's own window cannot be used; need not name one of the executables.
    ExecutableDescription fallback;
    // Empty before revision 3.
    std::set<GameEdition> editions;
};

// Reads the file in the game folder again on every call. Throws ConfigurationParsingError for a
// missing, unreadable or unusable file, JsonError for a "revision" that is no number from 0 to
// 255, PathError for a folder text that is no path, and TracedError for an empty platform.
[[nodiscard]] LauncherConfiguration readLauncherConfiguration(const file_system::Path& gameFolder);

// The folder that the launcher option `launcher-game-directory` names; the current folder when the
// option is absent or empty.
[[nodiscard]] file_system::Path gameFolder(const fundamentals::Optional<std::string>& launcherGameDirectory);

namespace internals {

// The file's top-level object. Throws ConfigurationParsingError when nothing is at the path, when
// it cannot be read, or when it holds no JSON object.
[[nodiscard]] Poco::JSON::Object readConfigurationFile(const file_system::Path& gameFolder);

} // namespace internals
} // namespace zel::configuration
