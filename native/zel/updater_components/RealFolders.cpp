/*
 * Link checks for a single path or folder. The first two build a RealFolderCheck for one question,
 * so the base is resolved anew on each call. The other two read the entry's own status, which
 * shows a link as such instead of its target.
 */
#include "zel/updater_components/RealFolders.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/logging/Logging.h"
#include "zel/updater_components/RealFolderCheck.h"

#include <fmt/format.h>

#include <system_error>

namespace zel::updater_components {

bool isReallyInside(const std::filesystem::path& base, const std::filesystem::path& path) noexcept
{
    try {
        return RealFolderCheck(base).isInside(path);
    } catch (...) {
        return false;
    }
}

void requireReallyInside(const std::filesystem::path& base, const std::filesystem::path& path)
{
    RealFolderCheck(base).requireInside(path);
}

void requireNoLink(const std::filesystem::path& folder)
{
    std::error_code error;
    // A missing folder passes, as it is no link.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error))) {
        throw error_handling::TracedError(fmt::format("'{}' is a link, not a folder.", folder.string()));
    }
}

void replaceLinkWithFolder(const std::string& folder)
{
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error))) {
        logging::logWarning("'{}' is a link; a folder of its own takes its place.", folder);
        // Removes the link itself.
        if (!std::filesystem::remove(folder, error) && error) {
            // Not reached when the link has already vanished: remove then answers false without an
            // error.
            throw error_handling::TracedError(
                fmt::format("Could not remove the link '{}': {}", folder, error.message()));
        }
    }
    // The link must be gone by now, or a link to an existing folder could pass for the folder
    // wanted here.
    file_system::createDirectories(folder);
}

} // namespace zel::updater_components
