#pragma once

#include <QtCore/QString>

#include <string>

class QSettings;

namespace zel::updater_settings {

// What the self-update settings hold for one update component: its channel and the installed
// version in its full four-number form.
struct MountPoint {
    std::string channel;
    std::string version;

    friend bool operator==(const MountPoint&, const MountPoint&) = default;
};

// The component ids of the launcher (the client) and of the updater.
inline const std::string launcherComponent{"desktop-zel-launcher"};
inline const std::string updaterComponent{"desktop-zel-updater"};

// "mount-point-" followed by the component id.
[[nodiscard]] QString mountPointGroup(const std::string& component);

// Sets the component's group to the record. Does not sync: the settings object writes the file
// when it is destroyed.
void writeMountPoint(QSettings& settings, const std::string& component, const MountPoint& mountPoint);

} // namespace zel::updater_settings
