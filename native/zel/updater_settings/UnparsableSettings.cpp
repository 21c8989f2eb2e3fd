#include "zel/updater_settings/UnparsableSettings.h"

#include "zel/logging/Logging.h"
#include "zel/settings/LockFile.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/UnfinishedWrites.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <exception>
#include <filesystem>
#include <system_error>

namespace zel::updater_settings {
namespace {

// Read as bytes, not through a settings object, which would keep what it read for the file's
// name after the file has gone.
bool isUnparsable(const QString& settingsPath)
{
    QFile file(settingsPath);
    return file.open(QIODevice::ReadOnly) && !settings::isWellFormedSettingsText(file.readAll());
}

// Moves the file aside where it cannot be parsed; true when it was.
bool setAsideUnparsable(const QString& settingsPath)
{
    if (!isUnparsable(settingsPath)) {
        return false;
    }
    const QString aside = damagedCopyPath(settingsPath);
    std::error_code error;
    std::filesystem::rename(settingsPath.toStdString(), aside.toStdString(), error);
    if (error) {
        logging::logError("The settings '{}' cannot be parsed and could not be set aside: {}",
            settingsPath.toStdString(), error.message());
        return false;
    }
    logging::logError("The settings '{}' cannot be parsed; they were set aside as '{}' and are written anew.",
        settingsPath.toStdString(), aside.toStdString());
    return true;
}

} // namespace

QString damagedCopyPath(const QString& settingsPath)
{
    return settingsPath + QStringLiteral(".damaged");
}

bool setAsideIfUnparsable(const QString& settingsPath) noexcept
{
    try {
        if (!QFileInfo::exists(settingsPath)) {
            return false;
        }
        // The lock QSettings takes for its writes: no writer replaces the file between the check
        // and the move.
        bool setAside = false;
        const settings::LockFile::Taking taking
            = settings::underSettingsLock(settingsPath, [&] { setAside = setAsideUnparsable(settingsPath); });
        if (taking == settings::LockFile::Taking::NotAFile) {
            logging::logWarning("The settings '{}' are not checked: '{}.lock', in the place of their lock, is not a "
                                "regular file.",
                settingsPath.toStdString(), settingsPath.toStdString());
        } else if (taking != settings::LockFile::Taking::Taken) {
            logging::logDebug("The settings '{}' are locked; they are not checked.", settingsPath.toStdString());
        }
        return setAside;
    } catch (const std::exception& exception) {
        logging::logWarning("Could not check the settings '{}': {}", settingsPath.toStdString(), exception.what());
        return false;
    }
}

} // namespace zel::updater_settings
