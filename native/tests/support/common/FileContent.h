#pragma once

#include <filesystem>
#include <string>

namespace zel::test_support {

// The bytes of the file as they are on disk; empty when it cannot be read.
[[nodiscard]] std::string fileContent(const std::filesystem::path& path);

// The names in the folder, hidden ones too, sorted and joined with ", "; empty for a folder that
// cannot be read.
[[nodiscard]] std::string folderEntries(const std::filesystem::path& folder);

} // namespace zel::test_support
