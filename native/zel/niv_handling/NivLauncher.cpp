/*
 * Starts a game by asking the store client to run it, not by running the game's own executable.
 * The client's path is looked up in the registry by findClientExecutable and handed to the
 * constructor; it may be empty, and that becomes an error only when launch is called.
 */
#include "zel/niv_handling/NivLauncher.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"
#include "zel/niv_handling/NivProducts.h"
#include "zel/operating_system/WindowsRegistry.h"

#include "platform/desktop_start/DesktopStarter.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace zel::niv_handling {

namespace {

constexpr const char* clientRegistryKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\NIV.com\\VessaClient";
constexpr const char* executableValue = "clientExecutable";
constexpr const char* pathsGroup = "paths";
constexpr const char* clientFolderValue = "client";

} // namespace

// The path is put together from two registry values, the executable's name and the client's
// folder. If either is missing or empty, the result is empty and the log says which one.
fundamentals::Optional<file_system::Path> findClientExecutable()
{
    const operating_system::WindowsRegistry registry(QString::fromLatin1(clientRegistryKey));
    const QString executable = registry.value(QString::fromLatin1(executableValue), QString()).toString();
    if (executable.isEmpty()) {
        logging::logError("Failed to get NIV Vessa executable name.");
        return {};
    }
    // The folder lies in a subgroup of the client's key, whereas the executable's name, read
    // above, lies directly under it. Reading the name inside the group would look in the wrong
    // place.
    registry.beginGroup(QString::fromLatin1(pathsGroup));
    const QString folder = registry.value(QString::fromLatin1(clientFolderValue), QString()).toString();
    registry.endGroup();
    if (folder.isEmpty()) {
        logging::logError("Failed to get NIV Vessa directory.");
        return {};
    }
    return file_system::Path(folder.toStdString()) / executable.toStdString();
}

NivLauncher::NivLauncher(
    fundamentals::Optional<file_system::Path> clientExecutable, ::platform::desktop_start::DesktopStarter& starter)
    : m_clientExecutable(std::move(clientExecutable))
    , m_starter(starter)
{
}

NivLauncher::~NivLauncher() = default;

void NivLauncher::launch(const environment::ZelGameId& gameId)
{
    logging::logInformation("Requested to launch NIV game '{}'.", gameId);
    if (!m_clientExecutable.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Path to NIV Vessa is unknown, can't launch NIV game '{}'.", gameId));
    }
    const std::string& executable = m_clientExecutable.value().text();
    // Each argument is one argv entry; the product id is never spliced into a command line.
    const std::vector<std::string> arguments{"/command=runGame", fmt::format("/gameId={}", productIdOfGame(gameId))};
    // The client starts with its own folder as the working directory. The PID logged below comes
    // from starting the client, so it does not show that the game itself is running.
    const auto pid = m_starter.startProgram(executable, arguments, file_system::parentDirectory(executable));
    if (!pid.hasValue()) {
        throw error_handling::TracedError(fmt::format("Failed to launch NIV game '{}'.", gameId));
    }
    logging::logInformation("The NIV game '{}' was launched with PID {}.", gameId, pid.value());
}

fundamentals::SupportedPlatform NivLauncher::platform() const
{
    return fundamentals::platforms::niv;
}

} // namespace zel::niv_handling
