#pragma once

// What a settings object holds: the values of its file as Qt read them, with the changes Qt holds
// for the file and no write took (every object of the file sees those).

#include <QtCore/QByteArray>
#include <QtCore/QSettings>

namespace zel::settings::internals {

// The object's keys and values, whatever group it is in; its groups are left as they were.
[[nodiscard]] QSettings::SettingsMap heldValues(QSettings& settings);

// The same as the text the settings format writes for them, for comparing what an object held then
// and holds now.
[[nodiscard]] QByteArray heldText(QSettings& settings);

} // namespace zel::settings::internals
