#include "zel/updater_settings/MountPoint.h"

#include "zel/fundamentals/GroupOpener.h"

#include <QtCore/QSettings>

namespace zel::updater_settings {

QString mountPointGroup(const std::string& component)
{
    return QStringLiteral("mount-point-") + QString::fromStdString(component);
}

void writeMountPoint(QSettings& settings, const std::string& component, const MountPoint& mountPoint)
{
    const fundamentals::GroupOpener group(mountPointGroup(component), settings);
    settings.setValue(QStringLiteral("channel"), QString::fromStdString(mountPoint.channel));
    settings.setValue(QStringLiteral("version"), QString::fromStdString(mountPoint.version));
}

} // namespace zel::updater_settings
