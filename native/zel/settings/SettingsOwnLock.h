#pragma once

// Work done under the lock that QSettings takes for its writes of a settings file, so that no
// writer replaces the file meanwhile.

#include "zel/settings/LockFile.h"

#include <QtCore/QString>

#include <functional>

namespace zel::settings {

// Removes what dead writers left in the way of the settings' lock (judgeSettingsLock), takes that
// lock at once or not at all (LockFile), and runs the work while it holds it. Answers how the lock
// was taken: the work ran only where Taken. Throws what the work throws.
LockFile::Taking underSettingsLock(const QString& settingsPath, const std::function<void()>& work);

} // namespace zel::settings
