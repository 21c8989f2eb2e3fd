/*
 * Forms the path of a configured executable and starts a program that does not depend on the
 * launcher's lifetime. The two functions share no state; a caller may also start a path it has
 * formed itself.
 */
#include "zel/launcher/GameStart.h"

#include "zel/logging/Logging.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <stdexcept>

namespace zel::launcher {

file_system::Path executablePath(const configuration::LauncherConfiguration& configuration,
    const file_system::Path& gameFolder, const configuration::ExecutableDescription& description)
{
    const auto found = configuration.executables.find(description);
    if (found == configuration.executables.end()) {
        throw std::out_of_range("The game configuration has no executable '" + description.text().toStdString() + "'.");
    }
    return gameFolder / found->second.directoryPath / found->second.fileName.toStdString();
}

bool startGameDetached(const file_system::Path& executable, const QStringList& arguments)
{
    const QString program = QString::fromStdString(executable.text());
    qint64 processId = 0;
    // absolutePath() gives the folder without the file name, so a relative "bin/game.exe" runs in
    // "bin" under the current directory.
    if (!QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath(), &processId)) {
        logging::logError("Failed to launch game!");
        return false;
    }
    logging::logInformation("Started '{}' with process ID {}.", executable.text(), processId);
    return true;
}

} // namespace zel::launcher
