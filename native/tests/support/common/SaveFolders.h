#pragma once

// A game's save folders in a temporary folder of the test's own, for the tests of the save loaders
// and of what reads the newest save. The loaders pick the most recently modified folder, so each
// folder's time is set explicitly.

#include "tests/support/common/TemporaryFolder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zel::test_support {

// The metadata file of a Vantor 3104 save with the character's genders.
[[nodiscard]] std::string saveMetadata(const std::string& body, const std::string& brain = "Male");

class SaveFolders {
public:
    // The folder the loaders are given; the game's save folder lies below it.
    [[nodiscard]] std::string root() const { return m_root.path(); }
    [[nodiscard]] std::filesystem::path saveDirectory() const;

    // A save folder with its metadata file (none without contents), modified the given number of
    // minutes ago.
    void addSave(const std::string& name, int minutesAgo, const std::optional<std::string>& contents) const;

private:
    TemporaryFolder m_root;
};

} // namespace zel::test_support
