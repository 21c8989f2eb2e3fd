#pragma once

#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/Optional.h"
#include "zel/single_instance/LockFile.h"

#include <memory>

namespace zel::single_instance {
class ApplicationInstance;
}

namespace zel::updater_shared {

// Holds the updater's single-instance guard for one operation that changes files: the lock file
// first, then the global mutexes, both given back at the end. Only one thread uses an object.
class UpdaterInstanceLock {
public:
    // Empty, after an information line, when another updater holds the guard. Takes the process's
    // updater guard when no guard is given.
    [[nodiscard]] static std::unique_ptr<UpdaterInstanceLock> take(
        single_instance::ApplicationInstance* guard = nullptr);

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
