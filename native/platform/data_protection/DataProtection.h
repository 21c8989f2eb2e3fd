#pragma once

// The current user's data protection: data sealed here opens only for the same user. Here a
// random 256-bit key, made on first use in a file only its owner can read, seals the data with
// AES-256-GCM; data altered since, or sealed with another key, does not open.
//
//   key file   <local application data>/zel-data-protection/user.key  (file 0600, folder 0700)
//
// The key file is made on any file system that holds a private file, hard links or not; it reaches
// its name whole or not at all, and processes that make it at once all end with the first one's.
// The temporary file of a maker that died before the key had its name goes at the next seal. Only
// a regular file is taken as the key: anything else at its name (a FIFO, a folder) is a damaged key,
// which fails every seal and opening without waiting on it.
//   blob       12-byte nonce, cipher text, 16-byte authentication tag

#include "zel/file_system/LockWait.h"

#include <QtCore/QByteArray>

#include <string>

namespace platform::data_protection {

// The data, or why there is none. Never holds a secret in its error text.
struct Outcome {
    bool succeeded = false;
    QByteArray data;
    std::string error;
};

using zel::file_system::LockWait;

// Seals the data; makes the key when there is none yet. Any thread. Where the file system cannot
// rename without replacing, a maker of the key waits for another's lock as a write of the settings
// waits for a writer's (processLockWait), and then fails with a line that names the lock.
[[nodiscard]] Outcome protect(const QByteArray& data);
// The same with the wait given for the key's lock.
[[nodiscard]] Outcome protect(const QByteArray& data, const LockWait& wait);
// Opens a sealed blob; fails for a blob altered since or sealed with another key. Any thread.
[[nodiscard]] Outcome unprotect(const QByteArray& blob);

// Where the key file is; empty when local application data is unknown.
[[nodiscard]] std::string keyFilePath();

} // namespace platform::data_protection
