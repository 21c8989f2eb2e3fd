#include "zel/updater/DataMigration.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/process_launching/StreamsOnlyProcess.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/updater/CommandLine.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <exception>

namespace zel::updater {
namespace {

using fundamentals::ReturnCode;

std::string processError(const QProcess& process)
{
    return fmt::format("{} (code: {})", process.errorString().toStdString(), static_cast<int>(process.error()));
}

// The launcher's own wait for the reap of a killed process; it ends at once after SIGKILL.
constexpr int killReapBoundMs = 30000;

// No program, no permission to run it: nothing runs. A start that is only slow reads Timedout.
bool startFailed(const QProcess& process)
{
    return process.error() == QProcess::FailedToStart;
}

ReturnCode launchFailed(const std::exception& exception) noexcept
{
    logging::logError("Failed to launch the data migration. {}", exception.what());
    return ReturnCode::LaunchingMigrationFailed;
}

} // namespace

std::function<ReturnCode()> migrationLauncher(const commandline::CmdlineOptions& options)
{
    return [previousVersion = options.previousClientVersion()] {
        internals::MigrationProcess process;
        try {
            const std::string dataFolder = environment::launcherDataDirectory().toStdString();
            process = {file_system::joinPath(
                           dataFolder, process_launching::executableFileName(service_library::launcherProgramName)),
                dataFolder, gnuOption("launcher-migrate-data-from", previousVersion)};
        } catch (const std::exception& exception) {
            return launchFailed(exception);
        }
        return internals::runDataMigration(process, migrationStartBound, migrationFinishBound);
    };
}

namespace internals {

ReturnCode runDataMigration(const MigrationProcess& migration, std::chrono::milliseconds startBound,
    std::chrono::milliseconds finishBound) noexcept
{
    try {
        process_launching::StreamsOnlyProcess process;
        return runDataMigration(process, migration, startBound, finishBound);
    } catch (const std::exception& exception) {
        return launchFailed(exception);
    }
}

ReturnCode runDataMigration(QProcess& process, const MigrationProcess& migration, std::chrono::milliseconds startBound,
    std::chrono::milliseconds finishBound) noexcept
{
    try {
        logging::logInformation("Running data migration, working directory: '{}', program: '{}', Arguments: {}.",
            migration.workingFolder, migration.program, migration.argument);
        process.setWorkingDirectory(QString::fromStdString(migration.workingFolder));
        process.start(QString::fromStdString(migration.program),
            QStringList{QString::fromStdString(migration.argument)}, QIODevice::ReadWrite);
        // Qt answers a start that is merely slow (a loaded machine) as it answers one that failed;
        // only the failed one ends the migration here. A slow one has the finish bound for the
        // rest of its start and its run.
        if (!process.waitForStarted(static_cast<int>(startBound.count())) && startFailed(process)) {
            logging::logError("Waiting for data migration failed. {}.", processError(process));
            return ReturnCode::LaunchingMigrationFailed;
        }
        if (process.state() == QProcess::Starting) {
            logging::logInformation(
                "The data migration is still starting after {} ms; it is given {} ms more to start and finish.",
                startBound.count(), finishBound.count());
        }
        if (!process.waitForFinished(static_cast<int>(finishBound.count()))) {
            if (startFailed(process)) {
                logging::logError("Waiting for data migration failed. {}.", processError(process));
                return ReturnCode::LaunchingMigrationFailed;
            }
            if (process.state() != QProcess::NotRunning) {
                // A running migration has no exit status yet; leaving it to the process object's
                // destruction would kill it mid-write without a word.
                logging::logError("Data migration did not finish within {} ms; ending it.", finishBound.count());
                process.kill();
                (void)process.waitForFinished(killReapBoundMs);
                return ReturnCode::LaunchingMigrationFailed;
            }
        }
        switch (process.exitStatus()) {
        case QProcess::NormalExit:
            if (process.exitCode() == 0) {
                logging::logInformation("The data migration was successful.");
                return ReturnCode::Successful;
            }
            logging::logError("Data migration returned error: {}.", process.exitCode());
            return ReturnCode::LaunchingMigrationFailed;
        case QProcess::CrashExit:
            logging::logError("Crash during data migration, process error {}.", processError(process));
            return ReturnCode::LaunchingMigrationFailed;
        }
        logging::logError(
            "Unrecognized exist status, {}, from data migration.", static_cast<int>(process.exitStatus()));
        return ReturnCode::LaunchingMigrationFailed;
    } catch (const std::exception& exception) {
        return launchFailed(exception);
    }
}

} // namespace internals

} // namespace zel::updater
