#pragma once

#include <filesystem>
#include <string>

namespace zel::test_support {

// The bytes of the file as they are on disk; empty when it cannot be read.
[[nodiscard]] std::string fileContent(const std::filesystem::path& path);

} // namespace zel::test_support
