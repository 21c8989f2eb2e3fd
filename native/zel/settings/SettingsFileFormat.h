#pragma once

// The format of the programs' settings files ("launcher.ini", "self-update.ini", the registry's
// hives, the game detection's file): a settings format of their own in Qt's INI syntax. Qt still
// locks the file, reads it again when it changed on disk and writes a new copy that it renames over
// the file; the format writes that copy and answers whether it holds the text whole, so that Qt
// renames only a checked copy. It also reads lines that Qt's INI format would write back under
// another name into keys that survive every later write. The files are opened through
// openSettingsFile (SettingsFile.h).

#include <QtCore/QByteArray>
#include <QtCore/QSettings>
#include <QtCore/QString>

#include <optional>

namespace zel::settings {

// Registered with Qt at the first call; thread-safe.
[[nodiscard]] QSettings::Format settingsFileFormat();

// The keys and values the file holds, as a settings object in that format reads them (without
// its lines about keys renamed or left out): empty where the file is missing, none where it is not
// a regular file or cannot be read.
[[nodiscard]] std::optional<QSettings::SettingsMap> storedSettings(const QString& path);

// The text the format writes for the values.
[[nodiscard]] QByteArray settingsText(const QSettings::SettingsMap& values);

// Whether Qt's INI format reads the text without a format error (a line without "=", a section
// header without its "]").
[[nodiscard]] bool isWellFormedSettingsText(const QByteArray& text);

} // namespace zel::settings
