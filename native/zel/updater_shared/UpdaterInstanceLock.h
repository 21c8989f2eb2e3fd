#pragma once

#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/single_instance/LockFile.h"

#include <memory>

namespace zel::single_instance {
class ApplicationInstance;
}

namespace zel::updater_shared {

// Why an operation got no instance lock.
enum class LockRefusal {
    // Another updater holds the guard.
    HeldByAnother,
    // The guard could not be made: no space or inode left for its files, say.
    NotCreated,
};

// Holds the updater's single-instance guard for one operation that changes files: the lock file
// first, then the global mutexes, both given back at the end. Only one thread uses an object.
class UpdaterInstanceLock {
public:
    // What take answers: the lock, or why there is none.
    struct Attempt {
        std::unique_ptr<UpdaterInstanceLock> lock;
        // Only when lock is empty.
        LockRefusal refusal = LockRefusal::HeldByAnother;

        // For an operation without the lock: UpdaterAlreadyRunning when another updater holds
        // the guard, else the operation's code for a file it cannot write.
        [[nodiscard]] fundamentals::ReturnCode failureCode(fundamentals::ReturnCode diskFailure) const noexcept;
    };

    // Takes the process's updater guard when no guard is given. Without the lock, logs at
    // information level when another updater holds the guard and as an error when it could not
    // be made; in neither case does the guard keep any part of it.
    [[nodiscard]] static Attempt take(single_instance::ApplicationInstance* guard = nullptr);

    // Releases the lock file, then the mutexes.
    ~UpdaterInstanceLock();
    UpdaterInstanceLock(const UpdaterInstanceLock&) = delete;
    UpdaterInstanceLock& operator=(const UpdaterInstanceLock&) = delete;

    // Gives everything back now, for an updater about to start another one that must take it; the
    // end of the operation then finds nothing left.
    void releaseEarly() noexcept;

private:
    UpdaterInstanceLock(
        single_instance::ApplicationInstance& guard, fundamentals::Optional<single_instance::LockFile> lockFile);

    single_instance::ApplicationInstance& m_guard;
    fundamentals::Optional<single_instance::LockFile> m_lockFile;
    fundamentals::NamedDeferredAction m_unlock;
};

} // namespace zel::updater_shared
