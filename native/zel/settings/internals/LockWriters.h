#pragma once

// Who a settings lock file names as its writer, in the lines Qt's QLockFile fills it with, and
// whether that writer is gone: the judgement of a lock that nobody holds locked.

#include "zel/lock_writers/LockWriters.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zel::settings::internals {

// The writer's process id, its program's file name, its host's name, then the ids of its machine
// and of its boot (the last two empty where the lock has no such lines).
struct NamedWriter {
    pid_t process = 0;
    std::string program;
    std::string host;
    std::string machine;
    std::string boot;
};

// Whether the text is a process id in decimal, as /proc names its processes and a lock its writer.
[[nodiscard]] bool isProcessId(std::string_view text);

// The writer a lock's text names; none where the text is not Qt's lines (an empty lock among
// them).
[[nodiscard]] std::optional<NamedWriter> namedWriter(std::string_view text);

// The lines Qt fills a lock with for this process, ending in a newline.
[[nodiscard]] std::string lockLinesOfThisProcess();

// What this machine and this process are, as a judge of a lock sees them.
struct Here {
    std::string host;
    std::string machine;
    std::string boot;
    pid_t process = 0;
    // When this process started, on the clock file times are taken on; none where unknown.
    std::optional<timespec> started;
};

[[nodiscard]] Here here();

using lock_writers::ProcessState;

// Whether a lock that nobody holds locked, made at the time given, was left by a writer that is
// gone: one of this machine (by its host line, and its machine line where it has one) that wrote
// it in another boot, or one that lock_writers::isLeftBehind judges gone by what the system shows
// of its process. A lock of another machine is never judged gone: nothing here tells.
[[nodiscard]] bool isGone(const NamedWriter& writer, const timespec& made, const Here& here,
    const lock_writers::ProcessQueries& queries = lock_writers::systemQueries());

} // namespace zel::settings::internals
