#include "zel/settings/SettingsLockWait.h"

#include "zel/fundamentals/WholeNumberSetting.h"
#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/internals/FileRecords.h"
#include "zel/settings/internals/WritersTurn.h"

#include <exception>
#include <optional>
#include <thread>

namespace zel::settings {
namespace {

void sayGivenUp(const QString& settingsPath, const SettingsLockState& lock, const LockWait& wait)
{
    if (!internals::isFirstGiveUpLine(settingsPath)) {
        return;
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
}

} // namespace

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

bool waitForSettingsLock(
    const QString& settingsPath, const LockWait& wait, fundamentals::SteadyClock::time_point deadline) noexcept
{
    try {
        // Those queued for the folder's turn behind this thread wait for another writer's lock only
        // to their own deadlines: marked from the first sleep on.
        std::optional<internals::WaitingForAnother> waiting;
        SettingsLockState lock;
        LockWait marked = wait;
        marked.sleepUntil = [&](fundamentals::SteadyClock::time_point until) {
            if (!waiting) {
                waiting.emplace(settingsPath, lock.path.empty() ? settingsPath.toStdString() + ".lock" : lock.path);
            }
            if (wait.sleepUntil) {
                wait.sleepUntil(until);
            } else {
                std::this_thread::sleep_until(until);
            }
        };
        const bool free = file_system::pollUntil(marked, deadline, wait.poll, [&] {
            lock = judgeSettingsLock(settingsPath);
            return lock.kind != SettingsLockState::Kind::Held;
        });
        if (free && lock.kind == SettingsLockState::Kind::Free) {
            internals::noteWaitEnded(settingsPath, internals::GiveUp::None);
            return true;
        }
        internals::noteWaitEnded(settingsPath, internals::GiveUp::Lock);
        sayGivenUp(settingsPath, lock, wait);
        return false;
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not wait for the lock of the settings file '{}': {}", settingsPath.toStdString(), exception.what());
        return false;
    }
}

} // namespace zel::settings
