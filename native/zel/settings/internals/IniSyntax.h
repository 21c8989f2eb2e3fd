#pragma once

// The text of an INI settings file as Qt 5.15's own INI format reads and writes it, so that the
// files stay readable by that format and by earlier builds, which used it. Where Qt's writer loses
// something, the text written here says it in a form Qt's reader reads back whole.
//
// The reader is the program's own because the settings format's write hook (SettingsFileFormat)
// makes the format a custom one, and a custom format must bring its read function too: Qt 5 offers
// no public INI reader to hand it. So it reads every text as Qt's reader does, branch for branch.

#include <QtCore/QByteArray>
#include <QtCore/QSettings>
#include <QtCore/QString>

#include <vector>

namespace zel::settings::internals {

// What a text holds, read line by line as Qt reads it: each key by the name Qt gives it (which may
// not be one a settings object can reach: "//k" from "[/]" and "k=1"), and what Qt counts as a
// format error.
struct IniReading {
    QSettings::SettingsMap values;
    // Lines with neither a key nor a comment, and section headers without their "]".
    std::vector<QByteArray> malformedLines;
};

[[nodiscard]] IniReading readIniText(const QByteArray& text);

// The key as a settings object names it: no slash at either end, none doubled ("/a//b/" is "a/b").
[[nodiscard]] QString normalisedKey(const QString& key);

// The text of the values, whose keys are normalised: sections in name order, the keys without a
// section under "[General]" first, lines ending in "\n". Characters outside the basic plane (and
// any other surrogate) are written as "\x" escapes of their UTF-16 units, since Qt's UTF-8 writer
// drops them; everything else is written as Qt 5.15 writes it with the UTF-8 codec.
[[nodiscard]] QByteArray iniText(const QSettings::SettingsMap& values);

} // namespace zel::settings::internals
