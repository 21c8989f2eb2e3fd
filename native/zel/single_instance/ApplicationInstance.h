#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/single_instance/GlobalMutex.h"
#include "zel/single_instance/InstanceInformation.h"
#include "zel/single_instance/LockFile.h"

#include <memory>
#include <string>
#include <vector>

namespace zel::single_instance {

// What marks other running instances.
struct OtherInstances {
    // Names of other instances' mutexes that are held.
    std::vector<std::string> mutexes;
    // Paths of other instances' live lock files.
    std::vector<std::string> lockFiles;
};

// One program's guard against a second running instance of itself in the user's session: a
// named mutex held for the program's life and a lock file holding its process id. Used from one
// thread; it has no lock of its own.
class ApplicationInstance {
public:
    // The lock folder is not created here; the first lock file written creates it.
    ApplicationInstance(const std::string& lockDirectory, InstanceInformation information);
    virtual ~ApplicationInstance();

    ApplicationInstance(const ApplicationInstance&) = delete;
    ApplicationInstance& operator=(const ApplicationInstance&) = delete;

    virtual OtherInstances otherInstances();
    // Deletes the lock file; throws LockFileError when it stays.
    virtual void removeLockFile(const LockFile& lockFile);
    // Empty when no file name is set.
    virtual fundamentals::Optional<std::string> lockFileName();
    // Formatted with the arguments "filename", "separator" and "suffix".
    virtual std::string namePattern();
    // The file filter of this program's lock files; empty when no file name is set.
    virtual fundamentals::Optional<std::string> glob();
    // Mutex names of other instances to look for.
    virtual std::vector<std::string> otherMutexNames();
    virtual std::string separator();

    // Takes the mutexes and writes the lock file, which the caller keeps and releases at its end;
    // empty when no file name is set. Throws GlobalMutexHeld or LockFileOwned when another instance
    // holds the guard, another SingleInstanceError (LockFileError) when it cannot be made; the
    // mutexes this call took are then given back. Otherwise they stay held until releaseMutexes or
    // destruction.
    [[nodiscard]] fundamentals::Optional<LockFile> acquire();
    // Whether another instance runs, without a log line; usable before acquire. Never waits on
    // what is in a mutex's or the lock file's place.
    [[nodiscard]] bool isInstanceRunning();
    // Logged test; only an engaged true means that another instance runs: a live lock file of
    // another process, whose program the lock file judged by its one rule (the same executable
    // name), never by a path query that fails where the system hides the program's link.
    [[nodiscard]] fundamentals::Optional<bool> detectOtherInstance();
    void releaseMutexes();
    [[nodiscard]] LockFile makeLockFile();

    [[nodiscard]] const file_system::Path& lockDirectory() const noexcept { return m_lockDirectory; }

private:
    [[nodiscard]] fundamentals::Optional<LockFile> acquireAll();
    [[nodiscard]] std::string formatLockName(const std::string& suffixText);

    file_system::Path m_lockDirectory;
    fundamentals::Optional<std::string> m_mutexName;
    fundamentals::Optional<std::string> m_filename;
    fundamentals::Optional<std::string> m_suffix;
    std::vector<std::string> m_additionalMutexes;
    std::vector<std::unique_ptr<GlobalMutex>> m_heldMutexes;
};

} // namespace zel::single_instance
