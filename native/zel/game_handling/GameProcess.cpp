#include "zel/game_handling/GameProcess.h"

#include "zel/file_system/Path.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/game_handling/ArgumentList.h"
#include "zel/logging/Logging.h"

#include "platform/elevation/ElevationBackend.h"

#include <array>
#include <string>
#include <vector>

namespace zel::game_handling {
namespace {

const std::array<QString, 2> credentialFlags{QStringLiteral("-AUTH_PASSWORD"), QStringLiteral("-AUTH_REFRESHTOKEN")};

bool carriesCredential(const QString& argument)
{
    for (const QString& flag : credentialFlags) {
        if (argument.startsWith(flag, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

} // namespace

QStringList loggableLaunchArguments(const QStringList& arguments)
{
    QStringList loggable;
    loggable.reserve(arguments.size());
    for (const QString& argument : arguments) {
        if (!carriesCredential(argument)) {
            loggable.append(argument);
            continue;
        }
        const qsizetype valueStart = argument.indexOf(QLatin1Char('=')) + 1;
        if (valueStart == 0) {
            // No value: the whole argument may be the credential.
            loggable.append(QString::fromStdString(fundamentals::abbreviateMiddle(argument.toStdString())));
            continue;
        }
        loggable.append(argument.left(valueStart)
            + QString::fromStdString(fundamentals::abbreviateMiddle(argument.mid(valueStart).toStdString())));
    }
    return loggable;
}

fundamentals::Optional<qint64> launchGame(
    const std::string& gameDirectory, const configuration::ExecutableLocation& executable, const QStringList& arguments)
{
    logging::logInformation("Requested to launch the game.");
    // Without a game folder the executable is looked for below the current folder, never the root.
    const file_system::Path folder((gameDirectory.empty() ? std::string(".") : gameDirectory)
        + file_system::Path::separator + executable.directoryPath.text());
    const file_system::Path program = folder / executable.fileName.toStdString();
    logging::logDebug(
        "Game launching (exec: {}) with arguments: {}", program.text(), loggableLaunchArguments(arguments));

    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        argumentTexts.push_back(argument.toStdString());
    }
    qint64 processId = 0;
    try {
        // The game outlives the launcher; the dropped handle reaps it when it ends.
        processId = platform::elevation::startDetached({program.text(), argumentTexts, folder.text()}).pid();
    } catch (const platform::elevation::StartError& error) {
        logging::logError("Failed to launch game!");
        // Why, on a line of its own: a machine out of processes says so only here.
        logging::logError("The game's process could not be started. {}", error.what());
        return {};
    }
    logging::logInformation("The game was launched under PID {}.", processId);
    return processId;
}

} // namespace zel::game_handling
