/*
 * Lays out save folders of a chosen age and builds the JSON text of their metadata.
 */
#include "tests/support/common/SaveFolders.h"

#include <chrono>
#include <fstream>

namespace zel::test_support {

std::string saveMetadata(const std::string& body, const std::string& brain)
{
    // The values are inserted without escaping, so they must be valid inside a JSON string as they
    // stand.
    return R"({"RootType":"saveMetadataContainer","Data":{"metadata":{"bodyGender":")" + body + R"(","brainGender":")"
        + brain + R"(","level":12}},"Version":9})";
}

std::filesystem::path SaveFolders::saveDirectory() const
{
    return std::filesystem::path(root()) / "Vantor 3104";
}

void SaveFolders::addSave(const std::string& name, int minutesAgo, const std::optional<std::string>& contents) const
{
    const auto folder = saveDirectory() / name;
    std::filesystem::create_directories(folder);
    if (contents.has_value()) {
        std::ofstream(folder / "metadata.9.json") << *contents;
    }
    // Comes last, because creating the metadata file renews the folder's modification time.
    std::filesystem::last_write_time(
        folder, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

} // namespace zel::test_support
