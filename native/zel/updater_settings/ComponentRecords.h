#pragma once

// What self-update.ini records of the installed copy of each component besides its mount point:
// the full paths of its files and the symbolic links it declares. The records are rewritten only
// after a move that succeeded, so between two updates they describe the installed version.

#include "zel/updater_settings/MountPoint.h"

#include <QtCore/QString>

#include <map>
#include <string>
#include <string_view>
#include <vector>

class QSettings;

namespace zel::updater_settings {

// Source path of a link to what it points to, in source order.
using RecordedSymlinks = std::map<std::string, std::string>;

// "update-files-" followed by the component id.
[[nodiscard]] QString filesGroup(const std::string& component);
// "update-symlinks-" followed by the component id.
[[nodiscard]] QString symlinksGroup(const std::string& component);

// A recorded path with '/' as its one separator: '\' read as '/' (records written before the
// separators of manifest paths were unified hold both), no doubled separator, no "." part and none
// at its end. Letter case and ".." parts stay: such a path is no path of an install folder, and the
// checks refuse it.
[[nodiscard]] std::string slashSeparatedPath(std::string_view path);

// Empty texts for a component without a record.
[[nodiscard]] MountPoint readMountPoint(QSettings& settings, const std::string& component);
// In array order, each path in its slashSeparatedPath form; empty when there is no record.
[[nodiscard]] std::vector<std::string> readComponentFiles(QSettings& settings, const std::string& component);
// Sources in their slashSeparatedPath form; the first entry wins where a source repeats.
[[nodiscard]] RecordedSymlinks readComponentSymlinks(QSettings& settings, const std::string& component);

// Replace the whole group with the given list; an empty list still writes an array of size 0.
void writeComponentFiles(QSettings& settings, const std::string& component, const std::vector<std::string>& files);
void writeComponentSymlinks(QSettings& settings, const std::string& component, const RecordedSymlinks& symlinks);

} // namespace zel::updater_settings
