#pragma once

// A folder on a file system that keeps its files' times in whole seconds, as ext3, ext4 with
// 128-byte inodes, FAT (two seconds) and some file servers do: an ext4 with 128-byte inodes made in
// an image file of the test's own and mounted from a loop device in a mount namespace of one thread,
// so that nothing outside that thread sees it and it goes with the thread.

#include <functional>
#include <string>

namespace zel::test_support {

// Runs the check on a thread of its own whose mount namespace holds the file system, mounted at the
// folder the check is given (children the check starts see it too). Answers why it could not (not
// root, no mkfs.ext4 or mount, no loop device), empty once the check ran.
[[nodiscard]] std::string onWholeSecondFileSystem(const std::function<void(const std::string& folder)>& check);

} // namespace zel::test_support
