/*
 * Keeps a small INI file that maps each game id to the folder its launcher ran from. A launcher
 * opens the file and, if it belongs to the EA app, writes its own folder when the record differs;
 * the settings object it gets back is what the functions that list and remove records work on. All
 * three use the same group of the file, and each change is saved straight away.
 */
#include "zel/ea_handling/EaGameDirectories.h"

#include "zel/file_system/FileError.h"
#include "zel/file_system/PathError.h"
#include "zel/fundamentals/GroupOpener.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/SettingsFileSaving.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QVariant>

#include <optional>

namespace zel::ea_handling {

namespace {

const QString detectionFileName = QStringLiteral("EaAppDetection.ini");
const QString installPathsGroup = QStringLiteral("InstallPaths");

// Empty when the text cannot be a path; such a record is as good as none.
std::optional<file_system::Path> pathOf(const QString& text)
{
    try {
        return file_system::Path(text.toStdString());
    } catch (const file_system::PathError&) {
        return std::nullopt;
    }
}

} // namespace

settings::EndingSettings storeGameDirectory(const file_system::Path& gameDirectory,
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& gameId, const QString& configFolder)
{
    const QString file = QDir::cleanPath(configFolder) + QDir::separator() + detectionFileName;
    settings::EndingSettings settings;
    try {
        settings = settings::openSettingsFile(file);
    } catch (const file_system::FileError& error) {
        // A convenience, as its writes are: the launcher goes on without it.
        logging::logWarning(
            "The game folders of the EA app are neither read nor recorded in this run. {}", error.message());
        // Still empty here, so a caller has to test the result before using it.
        return settings;
    }
    // The opened file is returned for other platforms too, so the records can be read whichever
    // platform this launcher came from.
    if (platform != fundamentals::platforms::eaApp) {
        return settings;
    }

    logging::logDebug("Checking if stored game directory is same as current directory of '{}'.", gameId);
    QVariant stored;
    {
        // This block ends the first group before the write opens its own; QSettings groups nest,
        // so one left open would put the write under "InstallPaths/InstallPaths".
        const fundamentals::GroupOpener group(installPathsGroup, *settings);
        stored = settings->value(gameId.text());
    }
    const std::optional<file_system::Path> storedDirectory
        = stored.isValid() && !stored.isNull() ? pathOf(stored.toString()) : std::nullopt;
    // A missing, null or unusable record gives no path and so is rewritten; an equal path skips
    // the write.
    if (!storedDirectory.has_value() || !(*storedDirectory == gameDirectory)) {
        logging::logInformation("Saving '{}' as game directory of '{}'.", gameDirectory, gameId);
        const fundamentals::GroupOpener group(installPathsGroup, *settings);
        settings->setValue(gameId.text(), QString::fromStdString(gameDirectory.text()));
        // The detection is a convenience: a file that cannot be written is said, and the launcher goes on.
        settings::saveSettingsFile(*settings);
    }
    return settings;
}

std::map<environment::ZelGameId, file_system::Path> storedGameDirectories(QSettings& settings)
{
    const fundamentals::GroupOpener group(installPathsGroup, settings);
    std::map<environment::ZelGameId, file_system::Path> directories;
    for (const QString& key : settings.childKeys()) {
        const QVariant value = settings.value(key);
        if (!value.isValid() || value.isNull()) {
            continue;
        }
        // Text that is no path throws here and ends the listing, unlike the comparison above,
        // which treats it as no record.
        directories.emplace(environment::ZelGameId(key), file_system::Path(value.toString().toStdString()));
    }
    return directories;
}

void removeGameDirectory(QSettings& settings, const environment::ZelGameId& gameId)
{
    const fundamentals::GroupOpener group(installPathsGroup, settings);
    logging::logInformation("Removing game directory of '{}'.", gameId);
    // QSettings ignores the removal of a key that is not there, so forgetting a game twice is
    // allowed.
    settings.remove(gameId.text());
    settings::saveSettingsFile(settings);
}

} // namespace zel::ea_handling
