#pragma once

// The folders and files of one updater run, each found on the first call and kept. Each throws
// as environment::launcherDataDirectory or environment::certificatesPath does; the next call then
// tries again.

#include <QtCore/QString>

#include <string>

namespace zel::updater {

// "download" in the launcher data folder: staged components and the update state files.
[[nodiscard]] const std::string& downloadFolder();
// "prefetch" in the launcher data folder: runnable copies of the updater.
[[nodiscard]] const std::string& prefetchFolder();
// "self-update.ini" beside "launcher.ini".
[[nodiscard]] const QString& selfUpdateRecordsPath();

} // namespace zel::updater
