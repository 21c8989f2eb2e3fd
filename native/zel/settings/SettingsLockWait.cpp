#include "zel/settings/SettingsLockWait.h"

#include "zel/fundamentals/WholeNumberSetting.h"
#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"

#include <algorithm>
#include <exception>
#include <thread>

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
        const auto start = wait.clock->now();
        const auto end = start + wait.bound;
        while (removeDeadWritersLocks(settingsPath)) {
            const auto now = wait.clock->now();
            if (now >= end) {
                logging::logWarning("The settings file '{}' was not written: its lock '{}' is still held by another "
                                    "writer after {} ms.",
                    settingsPath.toStdString(), settingsPath.toStdString() + ".lock", wait.bound.count());
                return false;
            }
            // The last look falls on the bound.
            const auto next = std::min(now + wait.poll, end);
            if (wait.sleepUntil) {
                wait.sleepUntil(next);
            } else {
                std::this_thread::sleep_until(next);
            }
        }
        return true;
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not wait for the lock of the settings file '{}': {}", settingsPath.toStdString(), exception.what());
        return false;
    }
}

} // namespace zel::settings
