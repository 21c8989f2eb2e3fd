#pragma once

#include <string>

namespace zel::updater_components {

// The one place where the updater puts what it deletes: a folder of its own inside the download
// folder. A folder on its way out is first renamed in here whole, then emptied, so that a kill
// half-way through a deletion leaves its remains only here and never beside the user's files;
// every run empties it first. Runs on the caller's thread.
class Trash {
public:
    // The trash folder of the download folder; nothing is created yet.
    explicit Trash(const std::string& downloadFolder);

    [[nodiscard]] const std::string& folder() const noexcept { return m_folder; }

    // Deletes what an earlier run left here. Never throws; a remainder is logged.
    void empty() const noexcept;
    // Removes the file, link or folder at the path; true when nothing is left there. A file or a
    // link goes in one step where it is; a folder is renamed into the trash first (where that
    // cannot be, it is deleted where it is). Never throws; failures are logged.
    [[nodiscard]] bool discard(const std::string& path) const noexcept;

    // Discards every entry of the folder but the trash itself, then empties the trash. True when
    // nothing else is left.
    [[nodiscard]] bool discardContentOf(const std::string& folder) const noexcept;

    // A folder itself, not a link to one.
    [[nodiscard]] static bool isRealFolder(const std::string& path) noexcept;

    // The name of the trash folder inside a download folder.
    static constexpr const char* folderName = "trash";

private:
    std::string m_folder;
};

} // namespace zel::updater_components
