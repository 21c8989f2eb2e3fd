#pragma once

// Where the registry's root keys live: one INI file per hive under a registry folder, so that
// the registry-driven code reads and writes the same keys and values as on its home system.

#include <QtCore/QString>

namespace platform::registry {

// "$ZEL_REGISTRY_ROOT", else "$XDG_CONFIG_HOME/zel-registry", else "~/.config/zel-registry".
[[nodiscard]] QString hiveFolder();

// The INI file of a root key, "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" (their short forms
// "HKCU" and "HKLM" too, in any case); empty for a root that has no hive here.
[[nodiscard]] QString hiveFile(const QString& rootKey);

// Whether the root key is the current user's hive, whose file and folder are kept owner-only
// since secrets are stored there (only its user can read it on its home system).
[[nodiscard]] bool isPerUserHive(const QString& rootKey);

} // namespace platform::registry
