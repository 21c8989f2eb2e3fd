/*
 * Loads the launcher's update settings once and shares them as one process-wide object. The
 * channel comes from the environment overrides or a default, and only the switch for background
 * updates is read from the file.
 */
#include "zel/environment/EnvironmentIniSettings.h"

#include "zel/environment/EnvironmentOverrides.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/service_library/SharedConstants.h"

#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <utility>

namespace zel::environment {

// Members are initialised in their declared order, so path already holds the moved text when
// settings opens it; iniPath must not be used after the move.
EnvironmentIniSettings::EnvironmentIniSettings(
    std::string iniPath, const fundamentals::Optional<std::string>& overrideChannel)
    : path(std::move(iniPath))
    , updateChannel(overrideChannel.hasValue() ? overrideChannel.value() : service_library::defaultUpdateChannel)
    , settings(QString::fromStdString(path), QSettings::IniFormat)
{
    // Set before the first value is read, so that the text is decoded as UTF-8.
    settings.setIniCodec("UTF-8");
    if (QFileInfo(QString::fromStdString(path)).isFile()) {
        // No default: a file without the key turns background updates off.
        updatesEnabled = settings.value(QStringLiteral("updates/updatesEnabled")).toBool();
    }
}

EnvironmentIniSettings& environmentIniSettings()
{
    static EnvironmentIniSettings settings(
        file_system::joinPath(launcherConfigDirectory().toStdString(), "environment.ini"),
        environmentOverrides().updateChannel);
    return settings;
}

} // namespace zel::environment
