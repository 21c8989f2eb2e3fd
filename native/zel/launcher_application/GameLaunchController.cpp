/*
 * Keeps one argument list for the initial game and starts its editions with it. Changes arrive
 * through adjustArguments, setModsEnabled and the two gamepad slots; the mods flag is edited in
 * the list at once, while gamepad names are only stored until launchInitialGame turns them into an
 * argument. A delayed launch takes the recorded edition through that same method, which asks the
 * process-wide claim before starting a process and reports the outcome as a signal.
 */
#include "zel/launcher_application/GameLaunchController.h"

#include "zel/game_handling/GameProcess.h"
#include "zel/launcher_application/GameStartClaim.h"
#include "zel/logging/Logging.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace zel::launcher_application {
namespace {

// The part before the quoted name, by which updateGamepadArgument finds an argument made for any
// earlier name. It must stay the start of what gamepadArgument builds, or old names would remain
// in the list.
const QString gamepadArgumentFlag = QStringLiteral("-launchedWithGamepad=");
const QString vantorModsArgument = QStringLiteral("-modded");
const QString grimovalModsArgument = QStringLiteral("-disablemods");

QString gamepadArgument(const QString& name)
{
    return QStringLiteral("-launchedWithGamepad=\"%1\"").arg(name);
}

} // namespace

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

void GameLaunchController::setDelayedLaunchEdition(const configuration::ExecutableDescription& description)
{
    m_delayedLaunchEdition = description;
}

void GameLaunchController::clearDelayedLaunchEdition()
{
    m_delayedLaunchEdition.reset();
}

void GameLaunchController::adjustArguments(const game_handling::SdkArgumentAdjustor& adjustor)
{
    adjustArguments(game_handling::argumentChanges(adjustor));
}

void GameLaunchController::adjustArguments(const game_handling::ArgumentChanges& changes)
{
    m_arguments = game_handling::adjustedArguments(changes, std::move(m_arguments));
}

void GameLaunchController::appendUnlessPresent(const QString& argument)
{
    // Compares whole arguments, case included: "-Modded" from the pass-through arguments does not
    // count as "-modded".
    if (!m_arguments.contains(argument, Qt::CaseSensitive)) {
        m_arguments.append(argument);
    }
}

// The SteamInput name wins over the frontend's, and an empty name counts as none. With "A" in the
// list and "B" as the new name, the argument for "A" is erased and the one for "B" appended; an
// unchanged name keeps its argument where it stands. Without a name, every argument with the
// prefix goes, even one passed in at construction.
void GameLaunchController::updateGamepadArgument()
{
    QString name;
    if (m_steamInputGamepadName.hasValue() && !m_steamInputGamepadName.value().isEmpty()) {
        name = m_steamInputGamepadName.value();
        logging::logInformation(
            "Adding SteamInput gamepad name '{}' to the launch arguments instead of name from frontend.", name);
    } else if (m_frontendGamepadName.hasValue() && !m_frontendGamepadName.value().isEmpty()) {
        name = m_frontendGamepadName.value();
    }
    const QString wanted = name.isEmpty() ? QString() : gamepadArgument(name);
    // A name that changed since the last launch replaces the argument: the game reads only one.
    m_arguments.erase(std::remove_if(m_arguments.begin(), m_arguments.end(),
                          [&wanted](const QString& argument) {
                              return argument.startsWith(gamepadArgumentFlag, Qt::CaseSensitive) && argument != wanted;
                          }),
        m_arguments.end());
    if (!wanted.isEmpty()) {
        appendUnlessPresent(wanted);
    }
}

void GameLaunchController::launchInitialGame(const configuration::ExecutableDescription& description)
{
    fundamentals::Optional<qint64> processId;
    try {
        updateGamepadArgument();
        const auto found = m_executables.find(description);
        if (found == m_executables.end()) {
            throw std::out_of_range("invalid map<K, T> key");
        }
        // Asked only once the edition is found, so an unknown edition does not use up the claim. A
        // refusal leaves processId empty and ends in launchFailed below.
        if (processGameStartClaim().claim(GameStarter::Launcher)) {
            processId = game_handling::launchGame(m_gameDirectory.toStdString(), found->second, m_arguments);
        } else {
            logging::logWarning(
                "The game '{}' is not started again: the emergency launch has started it.", description.text());
        }
    } catch (const std::exception& error) {
        logging::logError("Failed to launch the initial game '{}'. {}", description.text(), error.what());
        emit launchFailed();
        // Without this return the empty processId would emit launchFailed a second time.
        return;
    }
    if (processId.hasValue()) {
        emit launchSucceeded(description);
    } else {
        emit launchFailed();
    }
}

void GameLaunchController::setModsEnabled(bool enabled)
{
    m_modsEnabled = enabled;
    if (m_initialGameId == environment::game_ids::vantor3104) {
        if (enabled) {
            appendUnlessPresent(vantorModsArgument);
        } else {
            m_arguments.removeAll(vantorModsArgument);
        }
    } else if (m_initialGameId == environment::game_ids::grimoval3) {
        // The reverse of the case above: here the argument's presence means that mods are off, so
        // enabling removes it.
        if (enabled) {
            m_arguments.removeAll(grimovalModsArgument);
        } else {
            appendUnlessPresent(grimovalModsArgument);
        }
    } else {
        logging::logError("Game {} does not support Mods.", m_initialGameId);
    }
}

void GameLaunchController::onPerformDelayedLaunch()
{
    if (!m_delayedLaunchEdition.hasValue()) {
        logging::logError("Requested delayed launch, but no game is set.");
        return;
    }
    // Performed once: a later deployment in this run must not start the edition again.
    const configuration::ExecutableDescription edition = m_delayedLaunchEdition.value();
    // The edition above is a copy and outlives this reset. Clearing before the launch also keeps a
    // new edition that a slot may record while it handles the launch signals.
    m_delayedLaunchEdition.reset();
    logging::logDebug("Performing delayed launch of edition '{}'", edition.text());
    launchInitialGame(edition);
}

void GameLaunchController::gamepadNameChanged(const fundamentals::Optional<QString>& name)
{
    logging::logDebug("Gamepad name changed, new name: '{}'.", name);
    m_frontendGamepadName = name;
}

// An empty name is stored too and makes updateGamepadArgument fall back to the frontend's name.
void GameLaunchController::onSteamInputGamepadUsed(const QString& name)
{
    if (m_steamInputGamepadName.hasValue() && m_steamInputGamepadName.value() == name) {
        return;
    }
    logging::logDebug("SteamInput gamepad name changed, new name: '{}'.", name);
    m_steamInputGamepadName = name;
}

} // namespace zel::launcher_application
