/*
 * Walks a folder through one DIR handle, null after a failed open and tested before use, handing
 * out one name per call or, through entryNames, all of them at once.
 */
#include "zel/file_system/FolderListing.h"

#include <string_view>
#include <utility>

namespace zel::file_system {

FolderListing::FolderListing(const std::string& folder) noexcept
    : m_folder(::opendir(folder.c_str()))
{
}

FolderListing::~FolderListing()
{
    if (m_folder != nullptr) {
        ::closedir(m_folder);
    }
}

int FolderListing::descriptor() const noexcept
{
    // The stream still owns this descriptor, so a caller must not close it or use it after the
    // object is gone.
    return m_folder == nullptr ? -1 : ::dirfd(m_folder);
}

std::optional<std::string> FolderListing::next()
{
    if (m_folder == nullptr) {
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(m_folder)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            // Copied out, because a later readdir or the closedir may invalidate the entry's own
            // text.
            return std::string(name);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> entryNames(const std::string& folder)
{
    FolderListing listing(folder);
    if (!listing.isOpen()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (auto name = listing.next()) {
        names.push_back(std::move(*name));
    }
    return names;
}

} // namespace zel::file_system
