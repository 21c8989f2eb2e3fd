#pragma once

// Digests of files as lowercase hexadecimal text, streamed through one reused buffer so that memory
// stays constant for files of any size. Used by the updater only. Each function throws TracedError
// when the file cannot be read and returns the empty text when the abort signal is raised.

#include <cstdint>
#include <functional>
#include <string>

namespace zel::fundamentals {

class AbortSignal;

// MD5 of `length` bytes from `offset`; stops early at the end of the file.
[[nodiscard]] std::string md5OfFile(
    const std::string& path, std::uint64_t offset, std::uint64_t length, const AbortSignal& abortSignal);
[[nodiscard]] std::string md5OfWholeFile(const std::string& path, const AbortSignal& abortSignal);
[[nodiscard]] std::string sha256OfFile(const std::string& path, const AbortSignal& abortSignal);

using FileDigestFunction = std::function<std::string(const std::string& path, const AbortSignal& abortSignal)>;

// True when the digest of the file equals the expected text byte for byte. An empty expected digest
// never verifies: a file without a known digest must not be trusted.
[[nodiscard]] bool verifyHash(
    const std::string& path, const std::string& expectedDigest, const FileDigestFunction& digestOfFile);

} // namespace zel::fundamentals
