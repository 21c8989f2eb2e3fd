#pragma once

#include "zel/single_instance/SingleInstanceError.h"

#include <exception>
#include <string>

namespace zel::single_instance {

class LockFile;

// An operation on a lock file failed; the message names the lock file and the reason.
class LockFileError : public SingleInstanceError {
public:
    LockFileError(const LockFile& lockFile, const std::string& reason);
    LockFileError(const LockFile& lockFile, const std::string& reason, const std::exception& cause);
};

// Something that is not a regular file (a link, a named pipe, a socket, a device) is in the lock
// file's place, the place of the error; it is never opened, since an open could wait for good or
// read the file a link leads to.
class LockFilePlaceTaken : public GuardPartNotCreated {
public:
    explicit LockFilePlaceTaken(const LockFile& lockFile);
};

// The lock file belongs to a running instance (or to this process already).
class LockFileOwned : public SingleInstanceError {
public:
    LockFileOwned(const LockFile& lockFile, const std::string& reason);
};

} // namespace zel::single_instance
