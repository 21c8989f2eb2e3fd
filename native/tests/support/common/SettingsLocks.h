#pragma once

// Lock files of a settings file as other writers hold or leave them: a writer in another process
// (a new run of the test program, ProgramEntries.h) that holds one, as far as it came, and one
// that took it as Qt does and ended without giving it back, as a kill ends one. Made by the test's
// own user: as root, another user's for a check that runs unprivileged (FileSystemTestFixture.h).

#include <optional>
#include <string>

#include <sys/types.h>

namespace zel::test_support {

// How far a writer in another process took a lock file.
enum class Holding {
    // Made it, and not yet locked it: the step between Qt's open and its flock.
    Made,
    // Made and locked it, and not yet written who it is.
    Locked,
    // Took it as Qt does: made, locked and filled.
    Taken,
};

// A writer of another process that holds a lock file while the object lives; its end gives it
// back as Qt does (a lock it only made or locked stays, empty).
class LockHolder {
public:
    LockHolder(const std::string& path, Holding holding);
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder();

    // Whether the writer holds the lock as far as asked.
    [[nodiscard]] bool held() const { return m_held; }
    // The writer's process.
    [[nodiscard]] pid_t process() const { return m_child; }
    // Lets the writer go at once, before the object ends.
    void release();
    // Lets the writer end without giving its lock back, and waits for its end without reaping it:
    // until the object ends, it is a zombie.
    void endUnreaped();

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};

// A writer that took the lock file as Qt does and ended without giving it back, as a kill ends one;
// the lock then names a process that no longer runs. Fails the calling test when it could not.
void leaveDeadWritersLock(const std::string& path);

// A lock file taken as Qt takes it, with the mode Qt gives it under the usual umask (0644): held by
// a writer that runs, in holder, or left by one that is gone. Fails the calling test when it could
// not.
void placeWritersLock(const std::string& path, bool writerRuns, std::optional<LockHolder>& holder);

} // namespace zel::test_support
