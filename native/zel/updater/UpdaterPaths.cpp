/*
 * Keeps each path in a function-local static, so concurrent first callers wait for one
 * initialisation and later calls return the same reference.
 */
#include "zel/updater/UpdaterPaths.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/updater_settings/SelfUpdateSettings.h"

#include <QtCore/QDir>

namespace zel::updater {
namespace {

QString cleanJoin(const QString& folder, const QString& name)
{
    // A folder ending in a slash does no harm: "/data/" and "download" join to "/data//download",
    // which cleanPath reduces to "/data/download".
    return QDir::cleanPath(folder + QDir::separator() + name);
}

} // namespace

const std::string& downloadFolder()
{
    // toStdString encodes as UTF-8, whatever the locale.
    static const std::string folder
        = cleanJoin(environment::launcherDataDirectory(), QStringLiteral("download")).toStdString();
    return folder;
}

const std::string& prefetchFolder()
{
    static const std::string folder
        = cleanJoin(environment::launcherDataDirectory(), QStringLiteral("prefetch")).toStdString();
    return folder;
}

const QString& selfUpdateRecordsPath()
{
    static const QString path = updater_settings::selfUpdateSettingsPath(environment::launcherConfigDirectory());
    return path;
}

} // namespace zel::updater
