/*
 * Maps a root key's name to the path of its INI file: hiveFile picks the file name and hiveFolder
 * supplies the folder from the environment, which is read anew on each call. Nothing is created on
 * disk here.
 */
#include "platform/registry/RegistryHives.h"

#include <QtCore/QDir>

namespace platform::registry {
namespace {

// An unset variable and an empty one both give an empty string, which makes hiveFolder try its
// next choice. Cleaning turns "/srv/hives/" into "/srv/hives", ready for a "/" and a name.
QString environmentFolder(const char* variable)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString() : QDir::cleanPath(value);
}

} // namespace

QString hiveFolder()
{
    if (QString root = environmentFolder("ZEL_REGISTRY_ROOT"); !root.isEmpty()) {
        return root;
    }
    QString configuration = environmentFolder("XDG_CONFIG_HOME");
    if (configuration.isEmpty()) {
        configuration = QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
    }
    return configuration + QStringLiteral("/zel-registry");
}

bool isPerUserHive(const QString& rootKey)
{
    return rootKey.compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) == 0
        || rootKey.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0;
}

QString hiveFile(const QString& rootKey)
{
    QString hive;
    if (isPerUserHive(rootKey)) {
        hive = QStringLiteral("HKEY_CURRENT_USER.ini");
    } else if (rootKey.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0
        || rootKey.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0) {
        hive = QStringLiteral("HKEY_LOCAL_MACHINE.ini");
    } else {
        return {};
    }
    return hiveFolder() + QLatin1Char('/') + hive;
}

} // namespace platform::registry
