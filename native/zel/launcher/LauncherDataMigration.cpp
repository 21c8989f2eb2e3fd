/*
 * Runs a settings migration from an older launcher version and turns the outcome into an exit
 * code. The steps come from a plan built on the configuration folder, and they run only when the
 * database needs an upgrade or a step applies to the given version. A failure that throws ends in
 * resetMigratedSettings, which puts the settings file back from the backup folder, or deletes it
 * when there is no copy.
 */
#include "zel/launcher/LauncherDataMigration.h"

#include "zel/data_migration/DataMigration.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/launcher_application/LauncherOptions.h"
#include "zel/logging/Logging.h"
#include "zel/migration/LauncherMigrationPlan.h"
#include "zel/settings/LauncherSettings.h"

#include <QtCore/QCoreApplication>

#include <exception>

namespace zel::launcher {

int migrateData(int& argc, char** argv)
{
    // Declared outside the try so that the handler can see it. It is still empty when finding the
    // folder itself threw, and then the reset is skipped.
    fundamentals::Optional<file_system::Path> configurationFolder;
    try {
        configurationFolder = file_system::Path(environment::launcherConfigDirectory().toStdString());
        migration::LauncherMigrationPlan plan(configurationFolder.value());
        const QCoreApplication application(argc, argv);
        const auto options = launcher_application::parseLauncherOptions(QCoreApplication::arguments());
        // Leaves before any step has run, so the settings are not reset here, although the result
        // is the same -2 as after a failure.
        if (!options.migrateDataFrom.hasValue()) {
            logging::logError("Cannot migrate data without the version to migrate from.");
            return -2;
        }
        const fundamentals::Version& version = options.migrateDataFrom.value();
        if (plan.isDatabaseUpgradeNeeded() || data_migration::anyStepApplies(plan.preDatabaseSteps(), version)
            || data_migration::anyStepApplies(plan.steps(), version)) {
            data_migration::migrate(version, plan);
        }
        return 0;
    } catch (const std::exception& error) {
        logging::logError("Failed to migrate data. Resetting configuration data. {}", error.what());
        if (configurationFolder.hasValue()) {
            internals::resetMigratedSettings(configurationFolder.value());
        }
        return -2;
    }
}

namespace internals {

void resetMigratedSettings(const file_system::Path& configurationFolder) noexcept
{
    // Only the settings are migrated: the update records and the environment file beside them
    // are left as they are, so that the previous launcher still finds them.
    try {
        const std::string fileName = settings::launcherSettingsFileName.toStdString();
        const std::string settingsFile = (configurationFolder / fileName).text();
        // The backup is a sibling of the configuration folder, not a child: "/a/zel" gives
        // "/a/zel.old".
        const std::string backupFolder = configurationFolder.text() + ".old";
        const std::string backupFile = backupFolder + "/" + fileName;
        // The backup folder is removed last: if the copy throws, the handler skips the removal and
        // the backup stays on disk.
        if (file_system::fileExists(backupFile)) {
            file_system::copy(backupFile, settingsFile);
        } else {
            file_system::deleteFile(file_system::Path(settingsFile));
        }
        (void)file_system::deleteFileOrDirectory(backupFolder);
    } catch (const std::exception& error) {
        logging::logError("Failed to reset the migrated settings. {}", error.what());
    }
}

} // namespace internals

} // namespace zel::launcher
