#include "zel/settings/SettingsLockWait.h"

#include "zel/fundamentals/WholeNumberSetting.h"
#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/internals/FileRecords.h"

#include <exception>

namespace zel::settings {

const LockWait& processLockWait()
{
    static const LockWait wait = [] {
        LockWait built;
        if (const auto seconds = fundamentals::wholeNumberSetting(lockWaitVariable, 0, 3600)) {
            built.bound = std::chrono::seconds(*seconds);
        }
        return built;
    }();
    return wait;
}

bool waitForSettingsLock(const QString& settingsPath, const LockWait& wait) noexcept
{
    try {
        const auto deadline
            = wait.clock->now() + (internals::lockGivenUp(settingsPath) ? std::chrono::milliseconds(0) : wait.bound);
        SettingsLockState lock;
        const bool free = file_system::pollUntil(wait, deadline, wait.poll, [&] {
            lock = judgeSettingsLock(settingsPath);
            return lock.kind != SettingsLockState::Kind::Held;
        });
        if (free && lock.kind == SettingsLockState::Kind::Free) {
            internals::noteLockWait(settingsPath, false);
            return true;
        }
        internals::noteLockWait(settingsPath, true);
        if (!internals::isFirstGiveUpLine(settingsPath)) {
            return false;
        }
        if (lock.kind == SettingsLockState::Kind::NotAFile) {
            logging::logWarning("The settings file '{}' was not written: '{}', in the place of its lock, is not a "
                                "regular file.",
                settingsPath.toStdString(), lock.path);
        } else {
            logging::logWarning("The settings file '{}' was not written: its lock '{}' is still held by another writer "
                                "after {} ms.",
                settingsPath.toStdString(), lock.path.empty() ? settingsPath.toStdString() + ".lock" : lock.path,
                wait.bound.count());
        }
        return false;
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not wait for the lock of the settings file '{}': {}", settingsPath.toStdString(), exception.what());
        return false;
    }
}

} // namespace zel::settings
