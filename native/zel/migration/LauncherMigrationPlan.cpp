#include "zel/migration/LauncherMigrationPlan.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileError.h"
#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsEnd.h"

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <fmt/format.h>

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zel::migration {
namespace {

using data_migration::MigrationStep;
using fundamentals::Version;

const QString editionsLastPlayedGroup = QStringLiteral("EditionsLastPlayed");

// Opens "launcher.ini" in the folder, lets the change work on it and writes it. The file is
// replaced in one step, so a kill leaves it before or after the change; a write that fails (a full
// disk, another writer's lock kept past the bound) throws, so that the migration stops with its
// backup in place, and the object's end does not wait for that writer either; so does a file that
// the settings door refuses.
template <typename Change>
void changeSettings(const file_system::Path& folder, Change change)
{
    settings::EndingSettings settings;
    try {
        settings = settings::openLauncherSettings(QString::fromStdString(folder.text()));
    } catch (const file_system::FileError& error) {
        throw error_handling::TracedError(fmt::format("Failed to open the settings file '{}'.",
                                              (folder / settings::launcherSettingsFileName.toStdString()).text()),
            error);
    }
    if (!change(*settings)) {
        return;
    }
    if (!settings::writeSettingsFile(*settings)) {
        throw error_handling::TracedError(
            fmt::format("Failed to write the settings file '{}'.", settings->fileName().toStdString()));
    }
}

// Each user's last played entries, from the old group to the new one; an entry already in the new
// group for the same user and game is overwritten, the others stay.
void renameEditionsLastPlayed(const file_system::Path& folder)
{
    changeSettings(folder, [](QSettings& settings) {
        if (!settings.childGroups().contains(editionsLastPlayedGroup)) {
            return false;
        }
        std::map<QString, std::map<QString, QString>> lastPlayed;
        settings.beginGroup(editionsLastPlayedGroup);
        for (const QString& user : settings.childGroups()) {
            settings.beginGroup(user);
            for (const QString& game : settings.childKeys()) {
                lastPlayed[user][game] = settings.value(game).toString();
            }
            settings.endGroup();
        }
        settings.endGroup();

        settings.remove(editionsLastPlayedGroup);
        settings.beginGroup(settings::executablesLastPlayedKey);
        for (const auto& [user, games] : lastPlayed) {
            settings.beginGroup(user);
            for (const auto& [game, executable] : games) {
                settings.setValue(game, executable);
            }
            settings.endGroup();
        }
        settings.endGroup();
        return true;
    });
}

// The key or group with everything below it.
void removeKey(const file_system::Path& folder, const QString& key)
{
    changeSettings(folder, [&key](QSettings& settings) {
        if (!settings.contains(key) && !settings.childGroups().contains(key)) {
            return false;
        }
        settings.remove(key);
        return true;
    });
}

std::vector<MigrationStep> launcherSteps(const file_system::Path& folder)
{
    return {
        {Version{2, 12, 0, 0}, [folder] { renameEditionsLastPlayed(folder); }, {}},
        {Version{2, 12, 0, 0}, [folder] { removeKey(folder, QStringLiteral("LoginRewardsUnlocked")); }, {}},
        {Version{2, 20, 0, 0}, [folder] { removeKey(folder, QStringLiteral("vhzaActivated")); }, {}},
    };
}

} // namespace

LauncherMigrationPlan::LauncherMigrationPlan(file_system::Path configurationFolder)
    : ApplicationMigrationPlan({}, configurationFolder, launcherSteps(configurationFolder))
    , m_settingsFolder(std::move(configurationFolder))
{
}

LauncherMigrationPlan::~LauncherMigrationPlan() = default;

bool LauncherMigrationPlan::isDatabaseUpgradeNeeded() const
{
    return false;
}

void LauncherMigrationPlan::upgradeDatabase()
{
    throw std::logic_error("Not implemented");
}

void LauncherMigrationPlan::finishMigration() { }

} // namespace zel::migration
