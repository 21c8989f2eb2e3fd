#pragma once

#include "zel/logging/NamedLogger.h"

#include <cstdint>
#include <string>

namespace zel::updater_shared {

inline constexpr logging::NamedLogger fileIntegrityLogger{"FileIntegrity"};

class FileIntegrity {
public:
    // True when a file exists at the path and its MD5 equals the expected text byte for byte. A
    // mismatch adds 1 to the attempt counter. Never throws: a file that cannot be hashed is not current.
    [[nodiscard]] static bool check(
        const std::string& path, const std::string& expectedMd5, std::uint32_t& attemptCounter, bool verbose);
};

} // namespace zel::updater_shared
