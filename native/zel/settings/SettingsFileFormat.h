#pragma once

// The one way the programs open "launcher.ini" and "self-update.ini": a settings format of their
// own in Qt's INI syntax. Qt still locks the file, reads it again when it changed on disk and
// writes a new copy that it renames over the file; the format writes that copy and answers whether
// it holds the text whole, so that Qt renames only a checked copy. It also reads lines that Qt's
// INI format would write back under another name into keys that survive every later write.

#include <QtCore/QByteArray>
#include <QtCore/QSettings>
#include <QtCore/QString>

#include <memory>

namespace zel::settings {

// Registered with Qt at the first call; thread-safe.
[[nodiscard]] QSettings::Format settingsFileFormat();

// A settings object on the file in that format.
[[nodiscard]] std::unique_ptr<QSettings> openSettingsFile(const QString& path);

// Whether Qt's INI format reads the text without a format error (a line without "=", a section
// header without its "]").
[[nodiscard]] bool isWellFormedSettingsText(const QByteArray& text);

} // namespace zel::settings
