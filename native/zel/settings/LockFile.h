#pragma once

// A lock file taken as Qt's QLockFile takes one: made, locked with flock, then filled with the lines
// that name its writer, so that Qt's writers and the judges of dead writers' locks
// (DeadWriterLocks.h) count it as one of theirs. Unlike Qt's, it is taken at once or not at all,
// and never opens what is already in its place: Qt reads a lock in its way to judge it, and would
// block for good on a FIFO there.

#include "zel/file_system/FileDescriptors.h"

#include <string>

namespace zel::settings {

class LockFile {
public:
    enum class Taking {
        Taken,
        // Another's lock file is in its place.
        Held,
        // Something that is not a regular file is in its place.
        NotAFile,
        // The folder refused the file, or the disk its lines.
        Failed,
    };

    explicit LockFile(std::string path) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // Gives a taken lock back: removed while still locked, so that no judge finds it unlocked.
    ~LockFile();

    [[nodiscard]] Taking taking() const noexcept { return m_taking; }
    [[nodiscard]] bool taken() const noexcept { return m_taking == Taking::Taken; }

private:
    std::string m_path;
    file_system::Descriptor m_lock;
    Taking m_taking = Taking::Failed;
};

} // namespace zel::settings
