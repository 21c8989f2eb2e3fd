#pragma once

#include <string>

namespace platform::named_mutex {

// The private folder of this user's session-local objects (named mutexes, local sockets):
// "$XDG_RUNTIME_DIR/zel", else "/tmp/zel-<uid>". Made on demand with mode 0700; a folder that is
// already there must be a real folder owned by the effective user, and loses any group or other
// permission. Throws std::system_error when the folder cannot be made or is not private.
[[nodiscard]] std::string runtimeFolder();

// The path runtimeFolder uses, without looking at the disk: for naming the folder when it cannot
// be used. Never throws.
[[nodiscard]] std::string runtimeFolderPath() noexcept;

} // namespace platform::named_mutex
