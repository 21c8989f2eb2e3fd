#pragma once

// The writes of a settings object, as the program asks for them or as an object's end makes them:
// a write the program asked for and was told failed lands only with a later write of the file, so
// the end of its object writes it only with a value set on it since (SettingsEnd).

#include "zel/file_system/LockWait.h"

class QSettings;

namespace zel::settings::internals {

enum class Asked {
    ByTheProgram,
    AtTheEnd,
};

// writeSettingsFile (CheckedSettingsWrite.h), noting who asked.
[[nodiscard]] bool writeSettingsFile(QSettings& settings, const file_system::LockWait& wait, Asked asked) noexcept;

// saveSettingsFile (SettingsFileSaving.h), noting who asked.
[[nodiscard]] bool saveSettingsFile(QSettings& settings, const file_system::LockWait& wait, Asked asked);

} // namespace zel::settings::internals
