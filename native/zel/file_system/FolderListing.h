#pragma once

// A folder's entries as the system lists them, through one owner of the listing.

#include <optional>
#include <string>
#include <vector>

#include <dirent.h>

namespace zel::file_system {

// An open listing of a folder (none where the folder cannot be opened), closed with the object.
class FolderListing {
public:
    explicit FolderListing(const std::string& folder) noexcept;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing();

    [[nodiscard]] bool isOpen() const noexcept { return m_folder != nullptr; }
    // The folder's descriptor, for calls relative to it; -1 where the listing is not open.
    [[nodiscard]] int descriptor() const noexcept;
    // The next entry's name, "." and ".." left out; empty at the end of the listing (or where it is
    // not open).
    [[nodiscard]] std::optional<std::string> next();

private:
    DIR* m_folder;
};

// The names of the folder's entries, "." and ".." left out, in the order the system lists them;
// empty where the folder cannot be opened.
[[nodiscard]] std::optional<std::vector<std::string>> entryNames(const std::string& folder);

} // namespace zel::file_system
