#include "zel/settings/SettingsOwnLock.h"

#include "zel/settings/DeadWriterLocks.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <string>

namespace zel::settings {

LockFile::Taking underSettingsLock(const QString& settingsPath, const std::function<void()>& work)
{
    (void)judgeSettingsLock(settingsPath);
    const LockFile lock(QFile::encodeName(settingsPath).toStdString() + ".lock");
    if (lock.taken()) {
        work();
    }
    return lock.taking();
}

} // namespace zel::settings
