#include "zel/updater_settings/SelfUpdateSettings.h"

#include "zel/environment/EnvironmentIniSettings.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/updater_settings/MountPoint.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>

namespace zel::updater_settings {

QString selfUpdateSettingsPath(const QString& configDirectory)
{
    return QDir::cleanPath(configDirectory + QDir::separator() + QStringLiteral("self-update.ini"));
}

void writeStubIfMissing(const QString& settingsPath, const std::string& channel, const fundamentals::Version& version)
{
    settings::EndingSettings opened;
    try {
        opened = settings::openSettingsFile(settingsPath);
    } catch (const file_system::FileError& error) {
        logging::logWarning("The updater settings cannot be opened; the next check writes their stub where they do "
                            "not exist. {}",
            error.message());
        return;
    }
    QSettings& settings = *opened;
    if (file_system::fileExists(settings.fileName().toStdString())) {
        return;
    }
    const std::string fullVersion = version.toString(true);
    logging::logInformation("Updater settings do not exist. Creating a stub for version '{}'.", fullVersion);
    const MountPoint mountPoint{channel, fullVersion};
    writeMountPoint(settings, launcherComponent, mountPoint);
    writeMountPoint(settings, updaterComponent, mountPoint);
    settings::saveSettingsFile(settings);
}

void writeLauncherStubIfMissing()
{
    writeStubIfMissing(selfUpdateSettingsPath(environment::launcherConfigDirectory()),
        environment::environmentIniSettings().updateChannel, service_library::applicationVersion());
}

} // namespace zel::updater_settings
