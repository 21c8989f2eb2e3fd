#pragma once

#include "zel/fundamentals/FileDigests.h"
#include "zel/logging/NamedLogger.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel::updater_shared {

inline constexpr logging::NamedLogger fileIntegrityLogger{"FileIntegrity"};

// Digests of files, read ahead of their checks; by path.
using KnownDigests = std::unordered_map<std::string, std::string>;

class FileIntegrity {
public:
    // True when a file exists at the path and its MD5 equals the expected text byte for byte. A
    // mismatch adds 1 to the attempt counter. Never throws: a file that cannot be hashed is not current.
    // A digest that known holds for the path stands for the file's own.
    [[nodiscard]] static bool check(const std::string& path, const std::string& expectedMd5,
        std::uint32_t& attemptCounter, bool verbose, const KnownDigests& known = {});

    // The digests of those files that exist and can be read, computed on several threads at once;
    // MD5 unless another digest is given. A file left out is hashed by its check, which then meets
    // and logs the failure.
    [[nodiscard]] static KnownDigests digestsOf(const std::vector<std::string>& paths,
        const fundamentals::FileDigestFunction& digestOfFile = &fundamentals::md5OfWholeFile);
};

} // namespace zel::updater_shared
