/*
 * Starts an edition of the initial game as a detached process and tells the outcome by signal.
 * launchInitialGame looks the description up among the executables, joins folder and file name
 * under the game directory and hands the path to startGameDetached with the arguments given at
 * construction. The mods switch and the gamepad name are only stored here and do not affect the
 * start.
 */
#include "zel/launcher/GameLaunchController.h"

#include "zel/launcher/GameStart.h"
#include "zel/logging/Logging.h"

#include <exception>

namespace zel::launcher {

GameLaunchController::GameLaunchController(environment::ZelGameId initialGameId, QString gameDirectory,
    std::map<configuration::ExecutableDescription, configuration::ExecutableLocation> executables,
    QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_initialGameId(std::move(initialGameId))
    , m_gameDirectory(std::move(gameDirectory))
    , m_executables(std::move(executables))
    , m_arguments(std::move(arguments))
{
}

void GameLaunchController::launchInitialGame(const configuration::ExecutableDescription& description)
{
    try {
        const auto found = m_executables.find(description);
        if (found == m_executables.end()) {
            // Thrown to reach the handler below, so an unknown description is logged and signalled
            // like any other exception.
            throw std::out_of_range("No executable is described as '" + description.text().toStdString() + "'.");
        }
        // Without a game directory, the executable is sought relative to the current directory.
        const file_system::Path folder(m_gameDirectory.isEmpty() ? std::string(".") : m_gameDirectory.toStdString());
        const file_system::Path executable
            = folder / found->second.directoryPath / found->second.fileName.toStdString();
        // startGameDetached has already logged the reason, so only the signal is left to send.
        if (!startGameDetached(executable, m_arguments)) {
            emit launchFailed();
            return;
        }
    } catch (const std::exception& error) {
        logging::logError(
            "Failed to launch the initial game '{}'. {}", m_initialGameId.text().toStdString(), error.what());
        emit launchFailed();
        return;
    }
    emit launchSucceeded(description);
}

void GameLaunchController::setModsEnabled(bool enabled)
{
    m_modsEnabled = enabled;
}

void GameLaunchController::onPerformDelayedLaunch() { }

void GameLaunchController::gamepadNameChanged(const fundamentals::Optional<QString>& name)
{
    m_gamepadName = name;
}

void GameLaunchController::onSteamInputGamepadUsed(const QString& name)
{
    m_gamepadName = name;
}

} // namespace zel::launcher
