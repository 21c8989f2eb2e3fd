#pragma once

// A process that finds hard links refused, as it does on a file system without them (FAT, exFAT,
// some network and FUSE mounts): for tests of writes that must not need a second name of a file.

namespace zel::test_support {

// From now on, for every thread of this process and everything it starts: link and linkat fail
// with EPERM, and an open with O_TMPFILE (an unnamed file, which only a link can name) fails with
// EOPNOTSUPP, as such a file system answers. Everything else runs as before. Cannot be undone: for
// a new run of the test program (runInFreshProcess, a program entry) or the child that runs a
// program. Allocates nothing. False when the system refuses the filter.
[[nodiscard]] bool refuseHardLinks() noexcept;

// The same for a rename that may not replace an existing target (renameat2 with RENAME_NOREPLACE),
// which then fails with EINVAL, as NFS and some FUSE mounts answer; every other rename runs as
// before. With refuseHardLinks: a file system that has neither.
[[nodiscard]] bool refuseRenamesThatKeepTheTarget() noexcept;

} // namespace zel::test_support
