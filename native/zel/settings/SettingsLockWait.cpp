#include "zel/settings/SettingsLockWait.h"

#include "zel/fundamentals/WholeNumberSetting.h"
#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QSettings>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include <sys/file.h>

namespace zel::settings {
namespace {

// The files whose last wait for their lock gave up.
class GivenUpWaits {
public:
    void note(const QString& settingsPath, bool gaveUp)
    {
        const std::lock_guard guard(m_lock);
        if (gaveUp) {
            m_files.insert(settingsPath);
        } else {
            m_files.erase(settingsPath);
        }
    }

    [[nodiscard]] bool contains(const QString& settingsPath)
    {
        const std::lock_guard guard(m_lock);
        return m_files.contains(settingsPath);
    }

private:
    // Guards m_files.
    std::mutex m_lock;
    std::set<QString> m_files;
};

GivenUpWaits& givenUpWaits()
{
    static GivenUpWaits waits;
    return waits;
}

bool giveUp(const QString& settingsPath)
{
    givenUpWaits().note(settingsPath, true);
    return false;
}

} // namespace

void waitUntil(const LockWait& wait, fundamentals::SteadyClock::time_point point)
{
    if (wait.sleepUntil) {
        wait.sleepUntil(point);
    } else {
        std::this_thread::sleep_until(point);
    }
}

FlockWait lockExclusivelyWithin(int descriptor, const LockWait& wait, fundamentals::SteadyClock::time_point deadline,
    std::chrono::milliseconds poll) noexcept
{
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return FlockWait::Taken;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return FlockWait::Refused;
        }
        const auto now = wait.clock->now();
        if (now >= deadline) {
            return FlockWait::Held;
        }
        try {
            waitUntil(wait, std::min(now + poll, deadline));
        } catch (const std::exception&) {
            return FlockWait::Held;
        }
    }
}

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
        for (;;) {
            const SettingsLockState lock = judgeSettingsLock(settingsPath);
            if (lock.kind == SettingsLockState::Kind::Free) {
                givenUpWaits().note(settingsPath, false);
                return true;
            }
            if (lock.kind == SettingsLockState::Kind::NotAFile) {
                logging::logWarning("The settings file '{}' was not written: '{}', in the place of its lock, is not a "
                                    "regular file.",
                    settingsPath.toStdString(), lock.path);
                return giveUp(settingsPath);
            }
            const auto now = wait.clock->now();
            if (now >= end) {
                logging::logWarning("The settings file '{}' was not written: its lock '{}' is still held by another "
                                    "writer after {} ms.",
                    settingsPath.toStdString(), lock.path.empty() ? settingsPath.toStdString() + ".lock" : lock.path,
                    wait.bound.count());
                return giveUp(settingsPath);
            }
            // The last look falls on the bound.
            waitUntil(wait, std::min(now + wait.poll, end));
        }
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not wait for the lock of the settings file '{}': {}", settingsPath.toStdString(), exception.what());
        return false;
    }
}

bool lastLockWaitGaveUp(const QString& settingsPath) noexcept
{
    try {
        return givenUpWaits().contains(settingsPath);
    } catch (const std::exception&) {
        return true;
    }
}

void noteLockWaitGaveUp(const QString& settingsPath) noexcept
{
    try {
        (void)giveUp(settingsPath);
    } catch (const std::exception&) {
    }
}

void stopLaterWritesOf(QSettings& settings) noexcept
{
    QCoreApplication::removePostedEvents(&settings, QEvent::UpdateRequest);
}

} // namespace zel::settings
