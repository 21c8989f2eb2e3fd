#pragma once

// The launcher's own command-line options and the arguments it hands on to the game.

#include "zel/file_system/Path.h"
#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <string_view>

class QCommandLineParser;

namespace zel::launcher_application {

struct LauncherOptions {
    bool verify = false;
    bool firstLaunch = false;
    bool headless = false;
    bool debugIsOnSteamDeck = false;
    fundamentals::Optional<file_system::Path> gameDirectory;
    // Seconds; never negative.
    fundamentals::Optional<std::int64_t> quitDelay;
    fundamentals::Optional<QString> seleniumChromiumVersion;
    // What the game receives: everything that is not one of the options below.
    QStringList unknownArguments;
    fundamentals::Optional<QString> sessionIdentifier;
    fundamentals::Optional<fundamentals::Version> migrateDataFrom;
    // An edition name.
    fundamentals::Optional<QString> fallback;
};

inline constexpr std::string_view verifyOption = "launcher-verify";
inline constexpr std::string_view gameDirectoryOption = "launcher-game-directory";
inline constexpr std::string_view firstLaunchOption = "launcher-first-launch";
inline constexpr std::string_view quitDelayOption = "launcher-quit-delay";
inline constexpr std::string_view headlessOption = "launcher-headless";
inline constexpr std::string_view seleniumOption = "launcher-selenium";
inline constexpr std::string_view crashExceptionOption = "launcher-crash-exception";
inline constexpr std::string_view crashSignalOption = "launcher-crash-signal";
inline constexpr std::string_view debugIsOnSteamDeckOption = "launcher-debug-isOnSteamDeck";
inline constexpr std::string_view sessionIdentifierOption = "launcher-session-identifier";
inline constexpr std::string_view migrateDataFromOption = "launcher-migrate-data-from";
inline constexpr std::string_view fallbackOption = "launcher-fallback";

// The switches the launcher appends to its own command line for the embedded browser engine.
inline constexpr std::array<std::string_view, 2> chromiumSwitches{
    "--force-gpu-rasterization", "--enable-smooth-scrolling"};

// Parses the application's argument list (the program first). Logs every problem and leaves the
// affected member at its default; throws PathError only for a game directory that is no path.
// Main thread or any thread with its own arguments; needs no application object.
[[nodiscard]] LauncherOptions parseLauncherOptions(QStringList arguments);

// The option's value as a version; empty, with an error line, when it is none.
void parseVersionOption(
    const QCommandLineParser& parser, const QString& name, fundamentals::Optional<fundamentals::Version>& out);

} // namespace zel::launcher_application
