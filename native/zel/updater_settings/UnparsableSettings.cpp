#include "zel/updater_settings/UnparsableSettings.h"

#include "zel/logging/Logging.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QSettings>

#include <exception>
#include <filesystem>
#include <system_error>

namespace zel::updater_settings {
namespace {

bool isUnparsable(const QString& settingsPath)
{
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // Sections are parsed when first read; reading every key parses them all.
    (void)settings.allKeys();
    return settings.status() == QSettings::FormatError;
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
        QLockFile lock(settingsPath + QStringLiteral(".lock"));
        if (!lock.tryLock(0)) {
            logging::logDebug("The settings '{}' are locked; they are not checked.", settingsPath.toStdString());
            return false;
        }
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
    } catch (const std::exception& exception) {
        logging::logWarning("Could not check the settings '{}': {}", settingsPath.toStdString(), exception.what());
        return false;
    }
}

} // namespace zel::updater_settings
