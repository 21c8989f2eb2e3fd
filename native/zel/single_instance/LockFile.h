#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/lock_writers/LockWriters.h"
#include "zel/process_launching/Pid.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace zel::single_instance {

// The running program's process id.
using PidProvider = std::function<process_launching::Pid()>;
// Whether the id names a running process.
using RunningProcessProvider = std::function<bool(process_launching::Pid)>;
// The executable path of the process with that id.
using ProcessPathProvider = std::function<std::string(process_launching::Pid)>;
// When the process with that id started, on the clock file times are taken on; empty when unknown.
using ProcessStartProvider = std::function<fundamentals::Optional<timespec>(process_launching::Pid)>;

// A lock file holding its owner's process id as decimal digits. A file is stale, and may be taken
// over, when its id names no running process of the same executable name (a thread of the kernel
// runs none), or one that started after the file was written (the id was handed on, whatever runs
// under it now); a file with this process's id is its own only when it is not older than this
// process (every first process of a process-id namespace of its own has the same id). A file's age
// allows for file systems that keep whole seconds or two. The judgement is lock_writers::isLeftBehind's,
// with one difference from the settings' locks: a process runs the program when its program's path
// ends with the executable name ignoring case (lock_writers::ProgramMatch::PathEndIgnoringCase),
// where a settings lock asks for the same file name exactly. A process whose program the system
// hides is judged as there: its lock stays unless it started after the file was written, or this
// user may not signal it (another user's under hidepid, process 1, a thread of the kernel), as the
// file lies in the user's own folder (lock_writers::LockOwners::ThisUser). Something that is not a
// regular file in the file's place (a link too, wherever it leads) is never opened nor removed.
// Moved, never copied. Used from one thread at a time.
class LockFile {
public:
    // The file "<lock name>.lock" in the folder; the lock name defaults to the executable file
    // name. Throws LockFileError when a provider is missing; without a start provider, no start
    // is known and the file's age judges nothing. The errors of the providers reach whoever asks.
    LockFile(const std::string& folder, std::string processFileName, PidProvider pidProvider,
        RunningProcessProvider runningProcessProvider, ProcessPathProvider processPathProvider,
        fundamentals::Optional<std::string> lockName = {}, ProcessStartProvider processStartProvider = {});
    // With the process queries of this system as the providers, which never throw: a process whose
    // program's link is hidden or missing is judged by what else the system shows of it.
    LockFile(const std::string& folder, std::string processFileName, fundamentals::Optional<std::string> lockName = {});

    LockFile(LockFile&&) noexcept = default;
    LockFile& operator=(LockFile&&) noexcept = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    [[nodiscard]] const file_system::Path& path() const noexcept { return m_path; }
    [[nodiscard]] const std::string& processFileName() const noexcept { return m_processFileName; }
    [[nodiscard]] const std::string& lockName() const noexcept { return m_lockName; }

    // Writes this process's id into the file, replacing a stale one (and a folder in its place).
    // Throws LockFileOwned when the file is this process's own or a live owner's, LockFilePlaceTaken
    // when something else that is not a regular file is in its place (a link, a named pipe, …),
    // LockFileError when it cannot be checked or written.
    void create();
    // Deletes the file while it is this process's own; a file another process took over stays.
    // Logs failures, never throws.
    void release() noexcept;

    // The queries never throw; each logs why and answers empty when it cannot tell.
    // A regular file is at the path itself, not through a link.
    [[nodiscard]] fundamentals::Optional<bool> exists() const noexcept;
    [[nodiscard]] fundamentals::Optional<process_launching::Pid> readPid() const noexcept;
    [[nodiscard]] fundamentals::Optional<bool> isStale() const noexcept;
    // The stored id is this process's and the file is not older than this process; false when
    // there is no id.
    [[nodiscard]] fundamentals::Optional<bool> isOwned() const noexcept;

private:
    // Errors of the providers reach the caller.
    [[nodiscard]] bool isStale(const fundamentals::Optional<process_launching::Pid>& pid) const;
    [[nodiscard]] bool isOwnedHere(const fundamentals::Optional<process_launching::Pid>& pid) const;
    // When the file was last written, at the latest (its file system may keep whole seconds); empty
    // when unknown.
    [[nodiscard]] std::optional<timespec> writtenAt() const;
    // When this process started; none when unknown.
    [[nodiscard]] std::optional<timespec> ownStart(process_launching::Pid own) const;
    void write();

    std::string m_processFileName;
    std::string m_lockName;
    file_system::Path m_path;
    PidProvider m_pidProvider;
    // The other providers, as the judgement asks them.
    lock_writers::ProcessQueries m_queries;
};

} // namespace zel::single_instance
