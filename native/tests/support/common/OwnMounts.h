#pragma once

// Mounts that only one thread of the test (and the children it starts) sees: a mount namespace of
// that thread's own, private below "/", which goes with the thread. Each answers why it could not
// (not root, refused), empty once the check ran.

#include <functional>
#include <string>

namespace zel::test_support {

// Runs the check on a thread of its own in a mount namespace of its own.
[[nodiscard]] std::string onThreadWithOwnMounts(const std::function<void()>& check);

// A folder on a file system that keeps every time a file's time may be (a tmpfs: any second of a
// 64-bit time_t, before 1970 and after 2262, where ext4 stops at 1901 and 2446).
[[nodiscard]] std::string onFileSystemOfEveryTime(const std::function<void(const std::string& folder)>& check);

// /proc mounted anew with hidepid=1 (another user's process folders are there, their files cannot be
// read) or hidepid=2 (another user's process folders are not there), as hardened systems and some
// container hosts mount it. Only another user sees the difference: root sees every process.
[[nodiscard]] std::string onProcHidingOtherUsers(int hidepid, const std::function<void()>& check);

} // namespace zel::test_support
