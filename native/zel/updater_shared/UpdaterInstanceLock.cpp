/*
 * Takes and gives back the guard that keeps two updaters from working at once. A static call
 * acquires it and turns the exceptions of a failed attempt into an empty lock with a refusal,
 * which can then be mapped to a return code. On success the lock object holds the lock file and
 * gives the mutexes back when destroyed, or earlier on request.
 */
#include "zel/updater_shared/UpdaterInstanceLock.h"

#include "zel/instance/UpdaterInstance.h"
#include "zel/logging/Logging.h"
#include "zel/single_instance/ApplicationInstance.h"
#include "zel/single_instance/LockFileError.h"
#include "zel/single_instance/SingleInstanceError.h"

#include <exception>
#include <string>

namespace zel::updater_shared {

fundamentals::ReturnCode UpdaterInstanceLock::Attempt::failureCode(fundamentals::ReturnCode diskFailure) const noexcept
{
    // The refusal field starts as HeldByAnother, so a successful Attempt would also answer
    // UpdaterAlreadyRunning here; test lock first.
    return refusal == LockRefusal::HeldByAnother ? fundamentals::ReturnCode::UpdaterAlreadyRunning : diskFailure;
}

namespace {

std::string lockFolderOf(single_instance::ApplicationInstance* guard) noexcept
{
    // take calls this while handling an exception. A second failure becomes empty text, since an
    // exception escaping a noexcept function would end the process.
    try {
        return (guard != nullptr ? *guard : instance::UpdaterInstance::instance()).lockDirectory().text();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

UpdaterInstanceLock::Attempt UpdaterInstanceLock::take(single_instance::ApplicationInstance* guard)
{
    try {
        // Fetched inside the try, so that a failure to obtain the process-wide guard also becomes
        // a refusal.
        single_instance::ApplicationInstance& instance
            = guard != nullptr ? *guard : instance::UpdaterInstance::instance();
        auto lockFile = instance.acquire();
        return {std::unique_ptr<UpdaterInstanceLock>(new UpdaterInstanceLock(instance, std::move(lockFile)))};
    } catch (const single_instance::GlobalMutexHeld& error) {
        logging::logInformation("Could not lock process. Assuming another Updater is running. {}", error.what());
        return {nullptr, LockRefusal::HeldByAnother};
    } catch (const single_instance::LockFileOwned& error) {
        logging::logInformation("Could not lock process. Assuming another Updater is running. {}", error.what());
        return {nullptr, LockRefusal::HeldByAnother};
    } catch (const single_instance::SingleInstanceError& error) {
        // A full disk, say: no other updater to wait for.
        logging::logError("Could not create the lock of the Updater process. {} {}",
            single_instance::notCreatedReason(error, lockFolderOf(guard)), error.what());
        return {nullptr, LockRefusal::NotCreated};
    } catch (const std::exception& error) {
        logging::logError("Could not create the lock of the Updater process. {}", error.what());
        return {nullptr, LockRefusal::NotCreated};
    }
}

// The guard is captured by reference and must outlive this object. m_unlock is the last member, so
// it is destroyed first, right after the destructor's body.
UpdaterInstanceLock::UpdaterInstanceLock(
    single_instance::ApplicationInstance& guard, fundamentals::Optional<single_instance::LockFile> lockFile)
    : m_guard(guard)
    , m_lockFile(std::move(lockFile))
    , m_unlock("Unlock Updater instance global mutex", [&guard] { guard.releaseMutexes(); })
{
}

UpdaterInstanceLock::~UpdaterInstanceLock()
{
    if (m_lockFile.hasValue()) {
        m_lockFile.value().release();
    }
    // The deferred action gives the mutexes back after this body.
}

void UpdaterInstanceLock::releaseEarly() noexcept
{
    // The destructor later repeats both releases, so each must tolerate a second call.
    m_guard.releaseMutexes();
    if (m_lockFile.hasValue()) {
        m_lockFile.value().release();
    }
}

} // namespace zel::updater_shared
