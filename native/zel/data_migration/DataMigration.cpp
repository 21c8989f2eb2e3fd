#include "zel/data_migration/DataMigration.h"

#include "zel/data_migration/FailedDataMigrationReport.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/settings/UnfinishedWrites.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>

namespace zel::data_migration {
namespace {

constexpr const char* removingBackupText = "Removing old migration storage.";

std::string backupPathOf(const file_system::Path& storagePath)
{
    return storagePath.text() + ".old";
}

void reportFailedBackup(const std::string& exceptionText, const fundamentals::Version& previousVersion) noexcept
{
    try {
        problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
        if (sender == nullptr) {
            logging::logWarning("No problem report sender to report the failed back-up.");
            return;
        }
        sender->scheduleReport(
            FailedDataMigrationReport(exceptionText, "Failed to back-up storage", fmt::format("{}", previousVersion)));
    } catch (const std::exception& exception) {
        logging::logError("Failed to create the data migration report. {}", exception.what());
    }
}

// True once a fresh copy of the storage stands at the backup path. A backup left by an earlier run
// is replaced only by the finished copy, so a failed or killed copy leaves it as it was.
bool backUpStorage(const file_system::Path& storagePath, const fundamentals::Version& previousVersion)
{
    logging::logDebug("Backing up storage '{}'...", storagePath);
    try {
        const std::string backupPath = backupPathOf(storagePath);
        const bool replacesEarlierBackup = file_system::directoryExists(backupPath);
        file_system::copyDirectory(storagePath.text(), backupPath, settings::isWritersOwn);
        if (replacesEarlierBackup) {
            logging::logInformation("{}", removingBackupText);
        }
        return true;
    } catch (const std::exception& exception) {
        logging::logError("Failed to back-up storage before upgrade: {}", exception.what());
        reportFailedBackup(exception.what(), previousVersion);
        return false;
    }
}

} // namespace

void migrate(const fundamentals::Version& previousVersion, ApplicationMigrationPlan& plan)
{
    logging::logInformation("Starting data migration from {}.", previousVersion);
    if (!backUpStorage(plan.storagePath(), previousVersion)) {
        // Every step changes the data; without a copy to return to, the data stays as it is.
        logging::logError("Not migrating the data, as there is no backup of the storage.");
        return;
    }

    for (const MigrationStep& step : plan.preDatabaseSteps()) {
        if (step.appliesTo(previousVersion)) {
            logging::logInformation("Running pre-database migration to {}.", step.version);
            step.action();
        }
    }
    if (plan.isDatabaseUpgradeNeeded()) {
        logging::logInformation("Upgrading database during data migration.");
        plan.upgradeDatabase();
    }
    for (const MigrationStep& step : plan.steps()) {
        if (step.appliesTo(previousVersion)) {
            logging::logInformation("Running migration to {}.", step.version);
            step.action();
        }
    }
    plan.finishMigration();
    logging::logInformation("Finished data migration.");

    const std::string backupPath = backupPathOf(plan.storagePath());
    if (file_system::directoryExists(backupPath)) {
        logging::logInformation("{}", removingBackupText);
        // The data is migrated by now; a backup that stays is only clutter, logged by the deletion.
        (void)file_system::deleteFileOrDirectory(backupPath);
    }
}

bool anyStepApplies(const std::vector<MigrationStep>& steps, const fundamentals::Version& previousVersion)
{
    return std::any_of(
        steps.begin(), steps.end(), [&](const MigrationStep& step) { return step.appliesTo(previousVersion); });
}

} // namespace zel::data_migration
